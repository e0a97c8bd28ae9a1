#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/patch/PendingWrite.h"

namespace kelmo {

namespace avi {
class ByteReader;
}

// Where the label fields of a file's video stream lie, as its container format places them:
// what a patch reads and rewrites, and what an undo may put back.
struct LabelFields {
    std::int64_t handler = 0;      // the stream handler, 4 bytes
    std::int64_t bitCount = 0;     // the bit count, 2 bytes, of which the low one is written
    std::int64_t compression = 0;  // the compression code, 4 bytes

    // The stretch of the file from the first field to the end of the last.
    std::int64_t spanBegin() const;
    std::int64_t spanEnd() const;
    // The fields, as the ranges a write may change.
    std::vector<ByteRange> ranges() const;

    bool operator==(const LabelFields&) const = default;
};

// One container format: how its header leads to the label fields of the first video stream.
// A second format plugs in here, and the batch, the journal, undo, kelmo-cli and the window
// work with it unchanged.
class ContainerFormat {
public:
    virtual ~ContainerFormat() = default;
    // The label fields of the first video stream of the file behind `reader`, or nothing and
    // `problem` saying why the header leads to none. Every read goes through `reader`, which
    // bounds it by the file; throws FileError for a failed read.
    virtual std::optional<LabelFields> findLabels(avi::ByteReader& reader,
                                                  std::string& problem) const = 0;
};

// The format of the file behind `reader`, by its first bytes. AVI is the only one yet: any
// other file is taken for one, and its walk says why it is not.
const ContainerFormat& ContainerFormatOf(avi::ByteReader& reader);

}  // namespace kelmo
