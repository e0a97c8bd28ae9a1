#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/avi/FourCC.h"
#include "core/patch/PendingWrite.h"

namespace kelmo {

namespace avi {
class ByteReader;
}

class PatchPlan;
class PatchReporter;
struct PatchResult;
struct FileInspection;

// The container a file's labels were read from.
enum class Container {
    Avi,  // the stream handler, compression code and bit count of the first video stream
    Mp4,  // the sample entries of the video tracks: the first one changed (or the first) is
          // told as the handler, and there is no compression code or bit count
};

// A file's labels as a row of results names them: an AVI file's handler and compression, an
// MP4 file's first video sample entry of a known codec (else its first).
struct ShownLabels {
    Container container = Container::Avi;
    CodecFamily family = CodecFamily::Unrecognised;
    FourCC label{};
    std::optional<FourCC> compression;
};

// What a format plans for one file: every label field it may write there, and the spans
// that hold them as the file holds them and as the plan leaves them (the same bytes when the
// file already carries its labels).
struct LabelChange {
    std::vector<ByteRange> fields;
    std::vector<SpanChange> spans;

    bool changes() const;
};

// One container format: how a file's structure leads to its label fields, and what a plan
// makes of them. Each format plugs in here, and the batch, the journal, undo, kelmo-cli and
// the window work with it unchanged. Every read goes through the reader, which bounds it by
// the file; a failed read throws FileError.
class ContainerFormat {
public:
    virtual ~ContainerFormat() = default;

    // The label fields of the file, or nothing and `problem` saying why its structure leads
    // to none. An undo writes only inside these.
    virtual std::optional<std::vector<ByteRange>> labelFields(avi::ByteReader& reader,
                                                              std::string& problem) const = 0;

    // Reads the file's labels into `result` (its outcome, family, codes before and after)
    // and works out their new bytes by `plan`. Nothing when the file is not to be written
    // (a structure that leads to no label, a code the plan does not know, a relabel refused):
    // the outcome then says why, and `reporter` has heard of it.
    virtual std::optional<LabelChange> plan(avi::ByteReader& reader, const PatchPlan& plan,
                                            const std::string& path, PatchReporter& reporter,
                                            PatchResult& result) const = 0;

    // The file's labels as a row of results names them; nothing when its structure leads to
    // none. The family is the codec table's (or the MP4 label's), without further codes.
    virtual std::optional<ShownLabels> shownLabels(avi::ByteReader& reader) const = 0;

    // What the file's labels are, for a listing.
    virtual void inspect(avi::ByteReader& reader, const PatchPlan& plan, const std::string& path,
                         FileInspection& inspection) const = 0;
};

// The format of a file by its first bytes (`head`, as many as the file has up to 512): an ISO
// base media file (MP4, MOV) by its first box, else AVI, whose walk says why a file is not
// one.
const ContainerFormat& ContainerFormatOf(const std::uint8_t* head, std::size_t size);

}  // namespace kelmo
