#include "cli/KelmoCli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "core/i18n/MessageCaptions.h"
#include "core/i18n/Translation.h"
#include "core/journal/Journal.h"
#include "core/patch/AviPatcher.h"
#include "core/patch/BatchPatcher.h"
#include "core/patch/Undo.h"
#include "core/settings/SettingsLocation.h"
#include "core/settings/SettingsSchema.h"
#include "core/system/Paths.h"

namespace kelmo::cli {
namespace {

namespace fs = std::filesystem;

// Runs longer than this show progress on a terminal.
constexpr std::size_t kProgressThreshold = 50;
// How many batches --history lists.
constexpr std::size_t kHistoryLength = 20;

// "2026-12-16 04:20:11", in local time.
std::string FormatLocalTime(std::int64_t seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local{};
    char text[32] = "?";
    if (::localtime_r(&t, &local) != nullptr) {
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    }
    return text;
}

// The length of the UTF-8 sequence at the start of `s`, 0 when it is not a valid one
// (a stray continuation byte, an overlong form, a surrogate, a code point past U+10FFFF).
std::size_t Utf8SequenceLength(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (s.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// True for the C0 controls, DEL and the C1 controls (U+0080 to U+009F, C2 80 to C2 9F).
bool IsControl(std::string_view sequence) {
    const auto lead = static_cast<unsigned char>(sequence[0]);
    return lead < 0x20 || lead == 0x7F ||
           (lead == 0xC2 && static_cast<unsigned char>(sequence[1]) < 0xA0);
}

// A path as kelmo-cli prints it. File names are untrusted: a newline in one would pass for
// the end of a report line, other control characters could move the terminal's cursor, and
// a stray byte shows as nothing readable. A path of printable UTF-8 is printed as it is;
// any other is quoted as GNU tools quote names for a shell, $'...', with C escapes for the
// control characters and \xHH for each byte that is no character, so that it reads
// unambiguously and can be pasted back into a shell. A plain path that starts with $' is
// quoted too, so that it never passes for a quoted one.
std::string QuotedPath(std::string_view path) {
    bool plain = !path.starts_with("$'");
    for (std::size_t i = 0; plain && i < path.size();) {
        const std::size_t length = Utf8SequenceLength(path.substr(i));
        plain = length != 0 && !IsControl(path.substr(i, length));
        i += length;
    }
    if (plain) {
        return std::string(path);
    }
    std::string quoted = "$'";
    for (std::size_t i = 0; i < path.size();) {
        const std::size_t length = Utf8SequenceLength(path.substr(i));
        const std::string_view sequence = path.substr(i, length == 0 ? 1 : length);
        i += sequence.size();
        if (length != 0 && !IsControl(sequence)) {
            if (sequence == "'" || sequence == "\\") {
                quoted += '\\';
            }
            quoted += sequence;
            continue;
        }
        // The controls bash's $'...' has a letter for: \a \b \t \n \v \f \r \e.
        constexpr std::string_view kControls = "\a\b\t\n\v\f\r\x1b";
        constexpr std::string_view kLetters = "abtnvfre";
        if (const std::size_t letter = kControls.find(sequence[0]);
            sequence.size() == 1 && letter != std::string_view::npos) {
            quoted += '\\';
            quoted += kLetters[letter];
            continue;
        }
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (const char c : sequence) {
            const auto b = static_cast<unsigned char>(c);
            quoted += "\\x";
            quoted += kHex[b >> 4];
            quoted += kHex[b & 15];
        }
    }
    return quoted + "'";
}

struct Options {
    std::string xvidDesc, xvidUsed, xvidBitCount, mpeg4Desc, mpeg4Used;
    bool msmp4 = false;
    bool noMsmp4 = false;
    bool defaults = false;
    std::string settingsFile;
    bool dryRun = false;
    bool list = false;
    bool recursive = false;
    bool quiet = false;
    bool undo = false;
    bool history = false;
    bool noJournal = false;
    std::vector<std::string> paths;
};

// `text` followed by spaces up to `width` bytes.
std::string padded(std::string text, std::size_t width) {
    text.append(text.size() < width ? width - text.size() : 0, ' ');
    return text;
}

// One thing the run looks at, in the order it is done.
struct Item {
    std::string path;
    enum class Kind { File, SkippedNotAvi, SkippedFolder, Unreadable } kind = Kind::File;
    std::string problem;  // for Unreadable
};

std::string codes(const FourCC& handler, const std::optional<FourCC>& compression) {
    return FourCCText(handler) + "/" + (compression ? FourCCText(*compression) : "?");
}

// Lists the .avi files under `folder` in name order, depth first. Symbolic links are not
// followed (neither to folders nor to files), so a link cycle cannot trap the walk. Only
// folders and .avi files are kept for sorting, each with its name taken once, so that a
// folder of many other files costs one pass over its entries.
void walk(const fs::path& folder, std::vector<Item>& items) {
    struct Entry {
        std::string name;
        fs::path path;
        bool isFolder;
    };
    std::error_code ec;
    std::vector<Entry> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code statError;
        const fs::file_status status = it->symlink_status(statError);
        if (statError || fs::is_symlink(status)) {
            continue;
        }
        const bool isFolder = fs::is_directory(status);
        std::string name = it->path().filename().native();
        if (isFolder || HasAviExtension(name)) {
            entries.push_back({std::move(name), it->path(), isFolder});
        }
    }
    if (ec) {
        items.push_back({folder.string(), Item::Kind::Unreadable, ec.message()});
        return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    for (const Entry& entry : entries) {
        if (entry.isFolder) {
            walk(entry.path, items);
        } else {
            items.push_back({entry.path.string(), Item::Kind::File, {}});
        }
    }
}

std::vector<Item> collect(const Options& options) {
    std::vector<Item> items;
    for (const std::string& path : options.paths) {
        std::error_code ec;
        if (options.recursive && fs::is_directory(path, ec)) {
            walk(path, items);
        } else if (HasAviExtension(path)) {
            // A folder named *.avi goes to the patcher, which refuses it as a drop would.
            items.push_back({path, Item::Kind::File, {}});
        } else if (fs::is_directory(path, ec)) {
            items.push_back({path, Item::Kind::SkippedFolder, {}});
        } else {
            items.push_back({path, Item::Kind::SkippedNotAvi, {}});
        }
    }
    return items;
}

// The settings a run starts from before its options are applied: the dialog's design values
// with --defaults, otherwise what the current user has stored, in the window program's
// settings file or the one named by --settings.
FixedPatchSettings baseSettings(const Options& options) {
    if (options.defaults) {
        return settings_schema::DesignDefaults();
    }
    const std::string path =
        options.settingsFile.empty() ? SettingsFilePath(kProgramName) : options.settingsFile;
    const std::string program = options.settingsFile.empty()
                                    ? std::string(kProgramName)
                                    : ReplaceExtension(FileName(options.settingsFile), "");
    return settings_schema::LoadStoredPatchSettings(path, SettingsSection(program));
}

FixedPatchSettings settingsFor(const Options& options, const CLI::App& app) {
    FixedPatchSettings s = baseSettings(options);
    if (app.count("--xvid-desc") > 0) {
        s.values.xvidHandler = options.xvidDesc;
    }
    if (app.count("--xvid-used") > 0) {
        s.values.xvidCompression = options.xvidUsed;
    }
    if (app.count("--xvid-bit-count") > 0) {
        s.values.xvidSetsBitCount = true;
        s.values.xvidBitCount = options.xvidBitCount;
    }
    if (app.count("--mpeg4-desc") > 0) {
        s.values.mpeg4Handler = options.mpeg4Desc;
    }
    if (app.count("--mpeg4-used") > 0) {
        s.values.mpeg4Compression = options.mpeg4Used;
    }
    if (options.msmp4) {
        s.values.divx3ToMsMpeg4 = true;
    }
    if (options.noMsmp4) {
        s.values.divx3ToMsMpeg4 = false;
    }
    return s;
}

// "<text> (<reason>)", or the text alone when there is no reason.
std::string withReason(std::string text, const std::string& reason) {
    return reason.empty() ? text : text + " (" + reason + ')';
}

// Why a failure happened, on one line.
std::string reasonOf(const Error& failure, const std::string& path) {
    std::string reason;
    for (char c : FailureReason(failure, path)) {
        reason += c == '\n' ? std::string("; ") : std::string(1, c);
    }
    return reason;
}

// Keeps what the window would show in a box (its caption, the message, the path and the
// reason) until the runner prints it.
class CollectingReporter final : public PatchReporter {
public:
    void warning(const std::string& message, const std::string& path,
                 const std::string& reason) override {
        lines_.push_back(withReason(
            std::string(captions::kWarning) + ": " + message + ' ' + QuotedPath(path), reason));
    }
    void error(const std::string& message, const std::string& path,
               const std::string& reason) override {
        lines_.push_back(withReason(
            std::string(captions::kError) + ": " + message + ' ' + QuotedPath(path), reason));
    }
    void failed(const Error& failure, const std::string& path) override {
        lines_.push_back(withReason(
            std::string(captions::kError) + ": " + failure.what() + ' ' + QuotedPath(path),
            reasonOf(failure, path)));
    }
    std::vector<std::string> take() { return std::exchange(lines_, {}); }

private:
    std::vector<std::string> lines_;
};

class Runner {
public:
    Runner(const Options& options, const FixedPatchSettings& settings, const Journal* journal,
           std::ostream& out, std::ostream& err, bool errIsTerminal)
        : options_(options),
          settings_(settings),
          out_(out),
          err_(err),
          errIsTerminal_(errIsTerminal),
          batch_(settings, reporter_, options.dryRun ? PatchMode::DryRun : PatchMode::Write,
                 journal, [this](const FileOutcome& outcome) { report(outcome); }) {}

    int run(const std::vector<Item>& items) {
        const bool progress =
            errIsTerminal_ && !options_.quiet && items.size() > kProgressThreshold;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (progress) {
                err_ << "\r[" << i + 1 << '/' << items.size() << "]\033[K" << std::flush;
                progressShown_ = true;
            }
            handle(items[i]);
        }
        batch_.finish();
        printReports();
        clearProgress();
        if (items.size() > 1 && !options_.quiet) {
            printSummary(items.size());
        }
        return tally_.refused + tally_.failed > 0 ? kExitRefused : kExitOk;
    }

private:
    // Lines come out in the order of the items: those that are not files wait for the files
    // before them, whose writes wait for their group's journal record.
    void handle(const Item& item) {
        switch (item.kind) {
            case Item::Kind::SkippedNotAvi:
                batch_.defer([this, item] {
                    ++tally_.skipped;
                    say(FormatText(Tr("skipped %s (not .avi)"), {QuotedPath(item.path)}));
                });
                return;
            case Item::Kind::SkippedFolder:
                batch_.defer([this, item] {
                    ++tally_.skipped;
                    say(FormatText(Tr("skipped %s (a folder; -r enters folders)"),
                                   {QuotedPath(item.path)}));
                });
                return;
            case Item::Kind::Unreadable:
                batch_.defer([this, item] {
                    ++tally_.failed;
                    printReports();
                    err_ << captions::kError << ": " << item.problem << ' ' << QuotedPath(item.path)
                         << '\n';
                });
                return;
            case Item::Kind::File:
                break;
        }
        if (options_.list) {
            batch_.defer([this, item] {
                try {
                    list(item.path);
                } catch (const Error& e) {
                    ++tally_.failed;
                    reporter_.failed(e, item.path);
                    printReports();
                }
            });
            return;
        }
        batch_.add(item.path);
    }

    void report(const FileOutcome& outcome) {
        printReports();
        // Files of a batch are independent: a failure is reported, and the next one follows.
        tally_.count(outcome);
        // Refused files were reported through the reporter; only the others get a line.
        if (outcome.failed || options_.quiet) {
            return;
        }
        if (const std::string line = resultLine(QuotedPath(outcome.path), outcome.result);
            !line.empty()) {
            out_ << line << '\n';
        }
    }

    std::string resultLine(const std::string& path, const PatchResult& r) const {
        switch (r.outcome) {
            case PatchOutcome::Patched: {
                const std::string from = codes(r.oldHandler, r.oldCompression);
                const std::string to = codes(*r.newHandler, r.newCompression);
                if (r.newBitCount) {
                    return FormatText(options_.dryRun
                                          ? Tr("would patch %s (%s -> %s, bit count %d -> %d)")
                                          : Tr("patched %s (%s -> %s, bit count %d -> %d)"),
                                      {path, from, to, std::to_string(r.oldBitCount.value_or(0)),
                                       std::to_string(*r.newBitCount)});
                }
                return FormatText(
                    options_.dryRun ? Tr("would patch %s (%s -> %s)") : Tr("patched %s (%s -> %s)"),
                    {path, from, to});
            }
            case PatchOutcome::Unchanged:
                return FormatText(Tr("unchanged %s (already %s)"),
                                  {path, codes(*r.newHandler, r.newCompression)});
            case PatchOutcome::LeftAlone:
                return FormatText(
                    Tr("left alone %s (DivX ;-) code %s; MS-MPEG4 replacement is off)"),
                    {path, FourCCText(r.oldHandler)});
            default:
                return {};
        }
    }

    // The progress counter leaves the cursor behind it; a line printed there would follow it.
    void clearProgress() {
        if (progressShown_) {
            err_ << "\r\033[K" << std::flush;
            progressShown_ = false;
        }
    }

    void printReports() {
        clearProgress();
        for (const std::string& line : reporter_.take()) {
            err_ << line << '\n';
        }
    }

    void list(const std::string& file) {
        const AviInspection info = InspectAviFile(file);
        const std::string path = QuotedPath(file);
        if (!info.headerProblem.empty()) {
            say(FormatText(Tr("%s: header refused (%s)"), {path, info.headerProblem}));
        } else if (info.family == CodecFamily::Unrecognised) {
            say(FormatText(Tr("%s: handler %s, compression %s, bit count %d, not recognised (not "
                              "in the codec table)"),
                           {path, FourCCText(info.handler), FourCCText(*info.compression),
                            std::to_string(*info.bitCount)}));
        } else {
            say(FormatText(Tr("%s: handler %s, compression %s, bit count %d, family %s"),
                           {path, FourCCText(info.handler), FourCCText(*info.compression),
                            std::to_string(*info.bitCount), FamilyName(info.family)}));
        }
        ++tally_.patched;
    }

    void say(const std::string& line) {
        clearProgress();
        if (!options_.quiet) {
            out_ << line << '\n';
        }
    }

    void printSummary(std::size_t count) {
        using std::to_string;
        if (options_.list) {
            out_ << FormatText(Tr("%d files: %d listed, %d skipped, %d failed"),
                               {to_string(count), to_string(tally_.patched),
                                to_string(tally_.skipped), to_string(tally_.failed)})
                 << '\n';
            return;
        }
        out_ << FormatText(
                    options_.dryRun ? Tr("%d files: %d would be patched, %d unchanged, %d "
                                         "left alone, %d skipped, %d refused, %d failed")
                                    : Tr("%d files: %d patched, %d unchanged, %d left "
                                         "alone, %d skipped, %d refused, %d failed"),
                    {to_string(count), to_string(tally_.patched), to_string(tally_.unchanged),
                     to_string(tally_.leftAlone), to_string(tally_.skipped),
                     to_string(tally_.refused), to_string(tally_.failed)})
             << '\n';
    }

    const Options& options_;
    const FixedPatchSettings& settings_;
    std::ostream& out_;
    std::ostream& err_;
    CollectingReporter reporter_;
    bool errIsTerminal_;
    bool progressShown_ = false;
    BatchCounts tally_;
    BatchPatcher batch_;
};

// kelmo-cli --undo: reverses the newest batch not undone yet, file by file.
int runUndo(const Options& options, const Journal& journal, std::ostream& out, std::ostream& err) {
    CollectingReporter reporter;
    const PatchMode mode = options.dryRun ? PatchMode::DryRun : PatchMode::Write;
    UndoResult result;
    try {
        result = UndoLatestBatch(journal, reporter, mode);
    } catch (const Error& e) {
        err << captions::kError << ": " << e.what() << ' ' << e.detail() << '\n';
        return kExitRefused;
    }
    for (const std::string& warning : result.journalWarnings) {
        err << captions::kWarning << ": " << QuotedPath(journal.path()) << ": " << warning << '\n';
    }
    if (result.nothingToUndo) {
        out << FormatText(Tr("nothing to undo (no change recorded in %s)"),
                          {QuotedPath(journal.path())})
            << '\n';
        return kExitOk;
    }
    for (const std::string& line : reporter.take()) {
        err << line << '\n';
    }
    std::size_t restored = 0, already = 0, leftAlone = 0, failed = 0;
    for (const RestoredFile& file : result.files) {
        switch (file.outcome) {
            case RestoreOutcome::Restored:
                ++restored;
                if (!options.quiet) {
                    out << FormatText(options.dryRun ? Tr("would restore %s") : Tr("restored %s"),
                                      {QuotedPath(file.path)})
                        << '\n';
                }
                break;
            case RestoreOutcome::AlreadyRestored:
                ++already;
                if (!options.quiet) {
                    out << FormatText(Tr("unchanged %s (already as before)"),
                                      {QuotedPath(file.path)})
                        << '\n';
                }
                break;
            case RestoreOutcome::LeftAlone:
                ++leftAlone;
                break;
            case RestoreOutcome::Failed:
                ++failed;
                break;
        }
    }
    if (!options.quiet) {
        using std::to_string;
        out << FormatText(
                   options.dryRun ? Tr("would undo %s of %s: %d would be restored, %d "
                                       "unchanged, %d left alone, %d failed")
                                  : Tr("undid %s of %s: %d restored, %d unchanged, %d left "
                                       "alone, %d failed"),
                   {result.undoneBatch, FormatLocalTime(result.batchTime), to_string(restored),
                    to_string(already), to_string(leftAlone), to_string(failed)})
            << '\n';
    }
    return leftAlone + failed > 0 ? kExitRefused : kExitOk;
}

// kelmo-cli --history: the newest batches first.
int runHistory(const Journal& journal, std::ostream& out, std::ostream& err) {
    const JournalContents contents = journal.read();
    for (const std::string& warning : contents.warnings) {
        err << captions::kWarning << ": " << QuotedPath(journal.path()) << ": " << warning << '\n';
    }
    if (!contents.readable) {
        err << captions::kError << ": " << undo_text::kJournalUnreadable << ' '
            << QuotedPath(journal.path()) << '\n';
        return kExitRefused;
    }
    const std::vector<BatchSummary> batches = RecentBatches(contents, kHistoryLength);
    if (batches.empty()) {
        out << FormatText(Tr("no changes recorded in %s"), {QuotedPath(journal.path())}) << '\n';
    }
    for (const BatchSummary& batch : batches) {
        // Columns: the kind padded to 5 bytes, the file count's words to 8 after its digits.
        const std::string count = std::to_string(batch.fileCount);
        const std::string files =
            FormatText(batch.fileCount == 1 ? Tr("%d file") : Tr("%d files"), {count});
        out << FormatLocalTime(batch.time) << "  "
            << padded(batch.kind == BatchKind::Undo ? Tr("undo") : Tr("patch"), 5) << "  "
            << padded(files + ' ', count.size() + 8) << QuotedPath(batch.firstPath)
            << (batch.undone ? std::string("  ") + Tr("(undone)") : "") << '\n';
    }
    return kExitOk;
}

}  // namespace

int Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
        bool errIsTerminal) {
    Options options;
    CLI::App app{
        Tr("Relabels the codec FourCCs in the header of AVI files, in place. Settings not given\n"
           "as options are those stored by the KELMO window for the current user."),
        "kelmo-cli"};
    app.set_version_flag("-V,--version", std::string("kelmo-cli ") + KELMO_VERSION);
    app.add_option("--xvid-desc", options.xvidDesc,
                   Tr("XviD files: code written as the stream handler (at 112)"))
        ->option_text("CODE");
    app.add_option("--xvid-used", options.xvidUsed,
                   Tr("XviD files: code written as the compression (at 188)"))
        ->option_text("CODE");
    app.add_option("--xvid-bit-count", options.xvidBitCount,
                   Tr("XviD files: also set the bit count to N (e.g. 24 or 16)"))
        ->option_text("N");
    app.add_option("--mpeg4-desc", options.mpeg4Desc,
                   Tr("DivX and other MPEG-4 files: code written as the stream handler"))
        ->option_text("CODE");
    app.add_option("--mpeg4-used", options.mpeg4Used,
                   Tr("DivX and other MPEG-4 files: code written as the compression"))
        ->option_text("CODE");
    auto* msmp4 = app.add_flag("--msmp4", options.msmp4,
                               Tr("DivX ;-) files: DIV1/DIV2/DIV3 become MP41/MP42/MP43"));
    auto* noMsmp4 =
        app.add_flag("--no-msmp4", options.noMsmp4, Tr("DivX ;-) files are left alone"));
    msmp4->excludes(noMsmp4);
    auto* defaults = app.add_flag(
        "--defaults", options.defaults,
        Tr("start from XVID/XVID, DIVX/DX50, no bit count, no MS-MPEG4 instead of\nthe "
           "settings stored by the window program"));
    app.add_option("--settings", options.settingsFile,
                   Tr("read the stored settings from FILE instead of the window program's\n"
                      "~/.config/Brindlecraft/kelmo.ini (a renamed window program keeps\n"
                      "<its name>.ini there)"))
        ->option_text("FILE")
        ->excludes(defaults);
    auto* dryRun = app.add_flag("-n,--dry-run", options.dryRun,
                                Tr("say what would be written; write nothing"));
    auto* list = app.add_flag("-l,--list", options.list,
                              Tr("show each file's codes and family; write nothing"));
    dryRun->excludes(list);
    app.add_flag("-r,--recursive", options.recursive,
                 Tr("enter folders, patching *.avi files in them"));
    app.add_flag("-q,--quiet", options.quiet, Tr("print only problems"));
    auto* undo = app.add_flag("--undo", options.undo,
                              Tr("put back what the newest batch not yet undone changed\n(repeat "
                                 "to go further back; with -n, only show it)"));
    auto* history = app.add_flag("--history", options.history,
                                 Tr("list the recent batches: time, files, first file"));
    auto* noJournal =
        app.add_flag("--no-journal", options.noJournal,
                     Tr("patch without recording the change in the journal (no undo)"));
    undo->excludes(history)->excludes(list)->excludes(noJournal);
    history->excludes(dryRun)->excludes(list)->excludes(noJournal);
    app.add_option("PATH", options.paths, Tr("AVI files (and, with -r, folders)"));
    app.footer(
        Tr("Every change is first recorded in the journal, $XDG_STATE_HOME/kelmo/journal.tsv\n"
           "(~/.local/state/kelmo/journal.tsv by default), so that --undo can put the old bytes\n"
           "back; a file changed since is left alone.\n\n"
           "Exit status: 0 when every file was patched, already labelled, left alone by rule or\n"
           "skipped (for --undo: restored, or nothing to undo); 1 when a file was refused or\n"
           "failed (or left alone by --undo); 2 for wrong usage."));

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e, out, err);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e, out, err);
    } catch (const CLI::ParseError& e) {
        err << "kelmo-cli: " << e.what() << '\n'
            << Tr("Try 'kelmo-cli --help' for more information.") << '\n';
        return kExitUsage;
    }
    const bool journalCommand = options.undo || options.history;
    if (journalCommand == !options.paths.empty()) {
        err << "kelmo-cli: "
            << (journalCommand ? Tr("--undo and --history take no PATH") : Tr("PATH is required"))
            << '\n'
            << Tr("Try 'kelmo-cli --help' for more information.") << '\n';
        return kExitUsage;
    }

    const Journal journal(Journal::DefaultPath());
    if (options.undo) {
        return runUndo(options, journal, out, err);
    }
    if (options.history) {
        return runHistory(journal, out, err);
    }

    const FixedPatchSettings settings = settingsFor(options, app);
    const bool journaled = !options.noJournal && !options.dryRun && !options.list;
    Runner runner(options, settings, journaled ? &journal : nullptr, out, err, errIsTerminal);
    return runner.run(collect(options));
}

}  // namespace kelmo::cli
