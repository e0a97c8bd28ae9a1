#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/i18n/TranslatableText.h"
#include "core/journal/JournalContents.h"
#include "core/system/SystemFile.h"

namespace kelmo {

// The undo journal: a text file that records every write into a video file before the write
// is made, so that a later run can put the old bytes back and a user can read what happened.
// Its lines are described in JournalFormat.h; JournalTrim.h keeps it within its bounds.

// The message of the Error thrown when the journal cannot be written; the caller then leaves
// the files alone.
inline constexpr TranslatableText kJournalWriteFailed{
    N_("The change log (journal) cannot be written, so the file was not changed.")};

// Bounds of the journal. The defaults are the program's; tests shrink them.
struct JournalLimits {
    // A trim keeps at most this many of the newest batches...
    std::size_t maxBatches = 1000;
    // ...and, while the journal is over this many bytes, lets the undone batches and the undo
    // batches go, oldest first. A batch not undone among the newest maxBatches, the newest
    // batch and the batch being appended stay whatever their size.
    std::int64_t keepBytes = 8 << 20;
    // A trim is considered each time an append carries the file past a multiple of this
    // (once per batch at most), so an append costs one fstat and the journal is read whole
    // only now and then.
    std::int64_t trimStepBytes = 1 << 20;
    // A larger journal is not read (it did not come from this program). An append that would
    // make it larger trims first, down to what leaves room for it, and is refused when the
    // batches not undone still leave too little.
    std::int64_t maxFileBytes = 64 << 20;

    // The program's bounds. KELMO_JOURNAL_KEEP_BYTES, when it holds a number of bytes, sets
    // keepBytes, and trims are considered every eighth of it: the tests carry a journal
    // through its trims with a few small batches instead of tens of thousands of files.
    static JournalLimits Defaults();
};

// Said when an undo finds another run's batch still being written.
inline constexpr TranslatableText kBatchStillRunning{
    N_("Another KELMO run is still changing files, so nothing was undone. Undo again when it "
       "has finished.")};

// The journal file at one path. Appends and reads lock its folder (flock) against other runs
// of the program; nothing is kept open between calls.
//
// The journal says where an undo writes, so it is used only from a folder that is this
// user's and that no other user can write into, and only as a regular file reached without
// following a symbolic link; anything else is refused, and nothing is written.
class Journal {
public:
    explicit Journal(std::string path, JournalLimits limits = JournalLimits::Defaults());

    // `$XDG_STATE_HOME/kelmo/journal.tsv` when XDG_STATE_HOME is absolute, else
    // `$HOME/.local/state/kelmo/journal.tsv` when HOME is absolute, else "" (unknown: the
    // caller must not patch).
    static std::string DefaultPath();
    // "<UTC time>-<pid>-<counter>-<random>", e.g. "20240501T101500Z-4242-000001-9f3a01bc",
    // followed by kCommandLineBatchSuffix for a batch of kelmo-cli.
    static std::string NewBatchId(BatchSource source = BatchSource::Window);

    const std::string& path() const noexcept { return path_; }

    // Appends the records of a batch with one write and one fsync, creating the missing
    // folders (0700) and the file (0600). Nothing is written for no records. Throws Error
    // (message kJournalWriteFailed, detail "<journal path>: <reason>") when the journal cannot
    // be written; std::invalid_argument for a record or id the format cannot hold.
    void append(const std::string& batchId, BatchKind kind, std::int64_t time,
                const std::vector<JournalRecord>& records) const;

    // Makes room for `bytes` of records that the `files` files of the batch `keepBatch` may
    // need, before the first of them is written: a journal without that room first lets the
    // undone batches go, as an append does. Throws Error (kJournalWriteFailed, the detail
    // giving the room there is, in MiB and in files like these, and what to do; for
    // BatchSource::CommandLine it names --no-journal too) when it still has not the room. A
    // journal that cannot be written is not refused here: each append says why. A batch that
    // passes is not sure of its room: another run may take it meanwhile, and each group's
    // append checks again.
    void makeRoomFor(std::int64_t bytes, std::size_t files, const std::string& keepBatch,
                     BatchSource source) const;

    // Records that the patch batch `batchId` was undone by `undoBatchId`: wholly, or partly
    // (some files restored, others still to be; the batch stays the one to undo). Throws as
    // append.
    void markUndone(const std::string& batchId, const std::string& undoBatchId, std::int64_t time,
                    UndoExtent extent = UndoExtent::Whole) const;

    // Records that the patch batch `batchId` did not write the files at `paths` after all,
    // though its records of them are in the journal (each changed after it was read, so its
    // write was refused): an undo then passes them over. Throws as append; nothing is written
    // for no paths.
    void markNotMade(const std::string& batchId, std::int64_t time,
                     const std::vector<std::string>& paths) const;

    // The batch lock, a file beside the journal that is held (flock) for as long as the
    // returned file stays open. Whatever writes into files through the journal holds it
    // alone, from before its first file is read to after its last write: a patch batch and
    // an undo never meet, so the journal's order is the order in which the files changed,
    // and no write is worked out from bytes another run changes meanwhile. A patch batch
    // waits for the run holding it (holdForPatch) or, where it must not block (the window),
    // asks again later (tryHoldForPatch gives nothing while another run holds it); an undo
    // does not wait: holdForUndo throws Error (kBatchStillRunning) while any batch holds it.
    // Where the file system has no locks the file is returned unlocked. All throw Error
    // (kJournalWriteFailed) when the journal's folder cannot be used.
    SystemFile holdForPatch() const;
    std::optional<SystemFile> tryHoldForPatch() const;
    SystemFile holdForUndo() const;

    // Whether another run holds the batch lock now: a batch is being written, and its
    // records in the journal are not all there yet. Makes nothing; false where the lock or
    // its folder is missing or cannot be used. The probe holds the lock for an instant: an
    // undo that meets it is refused as for a running batch (kBatchStillRunning) and may be
    // asked again.
    bool batchRunning() const;

    // The whole journal; a missing one is empty. Never throws for the file's contents.
    JournalContents read() const;

    // The newest batches of the journal, read from its end only as far back as `enough`
    // needs (ReadJournalTail in JournalTail.h); a missing journal is empty. Never throws for
    // the file's contents.
    JournalContents readNewest(const std::function<bool(const JournalContents&)>& enough) const;

private:
    struct OpenForAppend;
    OpenForAppend openWithRoom(const SystemFile& dir, std::int64_t bytes,
                               const std::string& keepBatch, bool create) const;
    void appendText(const std::string& text, const std::string& keepBatch) const;
    // The journal open for reading under its folder's shared lock, handed to `readFile`.
    JournalContents readWith(
        const std::function<JournalContents(const SystemFile&)>& readFile) const;

    std::string path_;
    JournalLimits limits_;
    mutable std::string lastTrimmed_;  // the batch the last trim kept
};

}  // namespace kelmo
