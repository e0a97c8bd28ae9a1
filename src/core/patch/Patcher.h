#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/avi/FourCC.h"
#include "core/i18n/TranslatableText.h"
#include "core/patch/ContainerFormat.h"
#include "core/patch/PatchPlan.h"
#include "core/patch/PendingWrite.h"
#include "core/settings/PatchSettings.h"
#include "core/system/FileBatch.h"

namespace kelmo {

class Error;

// A file shorter than this cannot even hold the stream handler of the common layout, nor an
// MP4 or MOV file's boxes down to a sample entry: it is too short (FileError::kTooShort),
// whatever its name, rather than a refused header.
inline constexpr std::int64_t kMinimumAviFileSize = 116;

// The user-facing texts of the patcher.
namespace patch_text {
inline constexpr TranslatableText kCannotOpen{
    N_("The file cannot be opened (it may be read-only).")};
// A file that is not there (moved, renamed or deleted since it was named): the system's "No
// such file or directory" under "may be read-only" sent users looking at its permissions.
inline constexpr TranslatableText kMissing{
    N_("The file does not exist (it may have been moved, renamed or deleted).")};
// Another program holds the file (Windows: a sharing violation): not its permissions.
inline constexpr TranslatableText kInUse{
    N_("The file is in use by another program, so it was not changed; close that program and "
       "try again.")};
// A name the file system refuses (Windows: * ? " < > | or a misplaced colon).
inline constexpr TranslatableText kBadName{
    N_("The name is not one the file system accepts, so no file was opened.")};
inline constexpr TranslatableText kCannotRead{N_("The file cannot be read.")};
// A name with wildcards that matched nothing (Windows, where the program expands them).
inline constexpr TranslatableText kNoMatch{N_("No file or folder matches this name.")};
// A name Windows allows but UTF-8 cannot hold: no path the program handles reaches it.
inline constexpr TranslatableText kNameNotText{
    N_("The name holds a character that cannot be written as text (an unpaired surrogate), so "
       "the file cannot be opened; rename it to patch it.")};
inline constexpr TranslatableText kUnexpectedHeader{
    N_("The AVI header is not laid out as expected, so the file was not changed.")};
inline constexpr TranslatableText kUnexpectedMovie{
    N_("The MP4/MOV file is not laid out as expected, so the file was not changed.")};
inline constexpr TranslatableText kRelabelRefused{
    N_("The video track's label was not changed, so the file was not changed.")};
}  // namespace patch_text

// How the patcher tells the user about a file it leaves alone or cannot patch and goes on.
// The window shows message boxes, the command line tool prints lines, the tests record the
// calls. `reason` is the secondary text that says why (may be empty).
class PatchReporter {
public:
    virtual ~PatchReporter() = default;
    // A warning: an unrecognised FourCC, or a header that leads to no video stream.
    virtual void warning(const std::string& message, const std::string& path,
                         const std::string& reason) = 0;
    // An error: the file cannot be opened for patching; the reason is the system's.
    virtual void error(const std::string& message, const std::string& path,
                       const std::string& reason) = 0;
    // A read, write or settings failure while patching one file of a batch; the batch goes
    // on with the next file.
    virtual void failed(const Error& failure, const std::string& path) = 0;
};

enum class PatchMode {
    Write,   // open read-write and patch
    DryRun,  // open read-only, classify and compute the writes, write nothing
};

enum class PatchOutcome {
    Patched,           // the new codes were written (or would be, in a dry run)
    Unchanged,         // the file already holds the new codes: nothing written
    LeftAlone,         // DivX ;-) with divx3ToMsMpeg4 clear: nothing to do by rule
    CannotOpen,        // reported through PatchReporter::error
    Unrecognised,      // reported through PatchReporter::warning
    UnexpectedHeader,  // reported through PatchReporter::warning
    Refused,           // a relabel that would break playback; reported through warning
};

struct PatchResult {
    PatchOutcome outcome = PatchOutcome::CannotOpen;
    Container container = Container::Avi;
    CodecFamily family = CodecFamily::Unrecognised;
    // Where the label fields are (for AVI: the handler, the bit count, the compression); empty
    // until the structure led to them.
    std::vector<ByteRange> fields;
    FourCC oldHandler{};
    // What the header held and what was (or would be) written; set when the header was read.
    std::optional<FourCC> oldCompression;
    std::optional<std::uint8_t> oldBitCount;
    std::optional<FourCC> newHandler;
    std::optional<FourCC> newCompression;
    std::optional<std::uint8_t> newBitCount;
    std::string headerProblem;  // for UnexpectedHeader and Refused: why
};

// The work on one file up to its write: the file is opened (or taken as `opened` already,
// with PatchOpenFlags(mode) and what was learnt of it then: a batch opens its files together,
// FileBatch::tryOpenMany), its container told by its first bytes (ContainerFormatOf), its
// structure walked to the label fields (an AVI file's first video stream, an MP4 file's video
// sample entries), the codes classified and the new ones worked out by `plan`. The write that is
// due (PatchMode::Write, codes that differ from the file's) is handed back with the file still
// open, for the caller to journal and then make (PendingWrite::apply), with the file's
// identity, so that a caller learns which names lead to one file. Nothing but the label fields
// is ever written, the file never grows or shrinks, and a file that already holds the new
// codes needs no write.
//
// Reports an unopenable file, an unrecognised FourCC and a header that leads to no video
// stream through `reporter`; the warning for a code that players take for MPEG-4 video has a
// second line saying how to have it patched. Throws FileError for a failed read (a file
// shorter than 116 bytes gives FileError::kReadPastEnd) and SettingError for a setting it
// needs that is not valid, before anything is written.
struct PreparedPatch {
    PatchResult result;
    std::optional<PendingWrite> write;
    std::optional<FileIdentity> identity;  // of the file opened
};
PreparedPatch PreparePatch(const std::string& path, const PatchPlan& plan, PatchReporter& reporter,
                           PatchMode mode, OpenedFile opened = {});
// How a file to be patched in `mode` is opened (file_open flags).
unsigned PatchOpenFlags(PatchMode mode);

// One video sample entry of an MP4 file, as a listing shows it.
struct SampleEntryInspection {
    std::uint32_t trackId = 0;
    FourCC format{};                       // the entry's type
    std::optional<FourCC> originalFormat;  // of an encrypted entry
    CodecFamily family = CodecFamily::Unrecognised;
    // The label Apple's players take for the codec ("hvc1" for "hev1"), when it differs from
    // the entry's or is the entry's own; nothing for a codec without one.
    std::optional<FourCC> appleLabel;
    std::string appleProblem;  // why the entry cannot carry appleLabel; empty when it can
};

// What the labels of a file say, read without opening it for writing (for listing).
struct FileInspection {
    Container container = Container::Avi;
    // AVI: the first video stream's codes.
    FourCC handler{};
    CodecFamily family = CodecFamily::Unrecognised;
    std::optional<FourCC> compression;
    std::optional<std::uint8_t> bitCount;
    // MP4: every video sample entry.
    std::vector<SampleEntryInspection> entries;
    std::string headerProblem;  // empty when the structure leads to the labels
};

// The family is the one a patch by `plan` would give (the settings' further codes count).
// Throws FileError when the file cannot be opened or is shorter than 116 bytes, Error
// (kCannotRead, the detail saying why) for a folder or anything else not a regular file, and
// SettingError when a list of further codes it needs is not valid.
FileInspection InspectFile(const std::string& path, const PatchPlan& plan);

}  // namespace kelmo
