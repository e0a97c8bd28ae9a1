/*
 * Carries out a patch, a dry run or a listing over the paths of the command line and prints what
 * came of it. RunPatch() settles the plan and whether a journal is used, then gives the walked
 * items to a Runner. The Runner adds videos to a batch and defers other work to the same batch, so
 * lines keep the order of the items although writes wait for their group's journal record.
 * Outcomes return through a callback that prints and counts them. The counts make the summary and
 * the exit status, so both are taken after the batch is finished.
 */
#include "cli/PatchCommand.h"

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/CollectingReporter.h"
#include "cli/KelmoCli.h"
#include "cli/QuotedPath.h"
#include "core/Errors.h"
#include "core/i18n/MessageCaptions.h"
#include "core/i18n/Translation.h"
#include "core/patch/BatchPatcher.h"
#include "core/patch/Patcher.h"
#include "core/system/FolderWalk.h"

namespace kelmo::cli {
namespace {

// Runs longer than this show progress on a terminal.
constexpr std::size_t kProgressThreshold = 50;

// An AVI file's handler and compression ("XVID/XVID"); an MP4 file's sample entry ("hvc1").
std::string codes(const FourCC& handler, const std::optional<FourCC>& compression) {
    return compression ? FourCCText(handler) + "/" + FourCCText(*compression) : FourCCText(handler);
}

// One run and its output. It must not be copied or moved, because batch_ holds a callback that
// captured `this`. The options and the plan are kept by reference and have to outlive it.
class Runner {
public:
    Runner(const Options& options, const PatchPlan& plan, const Journal* journal, std::ostream& out,
           std::ostream& err, bool errIsTerminal)
        : options_(options),
          plan_(plan),
          out_(out),
          err_(err),
          errIsTerminal_(errIsTerminal),
          journalPath_(journal != nullptr ? journal->path() : std::string()),
          batch_(
              plan, options.dryRun ? PatchMode::DryRun : PatchMode::Write, journal,
              [this](const FileOutcome& outcome) { report(outcome); }, BatchSource::CommandLine) {}

    int run(const std::vector<WalkedPath>& items) {
        // The counter needs all three conditions; a list of 50 items shows none, one of 51 does.
        const bool progress =
            errIsTerminal_ && !options_.quiet && items.size() > kProgressThreshold;
        batch_.reserveJournalRoom(items);
        if (const std::optional<Error>& refusal = batch_.refusal()) {
            // Said once for the batch, not once for each of its files.
            reporter_.failed(*refusal, journalPath_);
            printReports();
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (progress) {
                // The carriage return and the clear-line sequence let each count overwrite the
                // last; as no newline follows, the flush makes it appear at once.
                err_ << "\r[" << i + 1 << '/' << items.size() << "]\033[K" << std::flush;
                progressShown_ = true;
            }
            handle(items[i]);
        }
        // Deferred steps and outcomes can still be waiting here. They print and count, so the
        // reports, the summary and the exit status have to come after this call.
        batch_.finish();
        printReports();
        clearProgress();
        if (items.size() > 1 && !options_.quiet) {
            printSummary(items.size());
        }
        // Skipped, unchanged and left-alone files do not fail a run: 10 items with 2 skipped and
        // none refused or failed end in kExitOk.
        return tally_.refused + tally_.failed > 0 ? kExitRefused : kExitOk;
    }

private:
    // Lines come out in the order of the items: those that are not files wait for the files
    // before them, whose writes wait for their group's journal record.
    void handle(const WalkedPath& item) {
        switch (item.kind) {
            case WalkedPath::Kind::NotVideo:
            case WalkedPath::Kind::Link:  // listed only with WalkOptions::listOthers, left off
                // The step keeps its own copy of `item`, as it may run after this call has
                // returned. It counts where it prints, so both happen at the item's turn.
                batch_.defer([this, item] {
                    ++tally_.skipped;
                    say(FormatText(plan_.mp4().kind == Mp4Rule::Kind::Off
                                       ? Tr("skipped %s (not .avi)")
                                       : Tr("skipped %s (not .avi, .mp4, .m4v, .mov or .3gp)"),
                                   {QuotedPath(item.path)}));
                });
                return;
            case WalkedPath::Kind::Folder:
                batch_.defer([this, item] {
                    ++tally_.skipped;
                    say(FormatText(Tr("skipped %s (a folder; -r enters folders)"),
                                   {QuotedPath(item.path)}));
                });
                return;
            case WalkedPath::Kind::Unreadable:
                batch_.defer([this, item] {
                    ++tally_.failed;
                    // Clears the progress counter even when it has no lines to print, so the
                    // direct write below starts on a clean line.
                    printReports(item.path);
                    err_ << captions::kError << ": " << item.problem << ' ' << QuotedPath(item.path)
                         << '\n';
                });
                return;
            case WalkedPath::Kind::NoMatch:
            case WalkedPath::Kind::NameNotText:
                batch_.defer([this, item] {
                    ++tally_.failed;
                    printReports(item.path);
                    printLines(ReportLines(captions::kError,
                                           std::string(item.kind == WalkedPath::Kind::NoMatch
                                                           ? patch_text::kNoMatch
                                                           : patch_text::kNameNotText),
                                           item.path, {}));
                });
                return;
            case WalkedPath::Kind::Video:
                break;
        }
        // run() has already printed the reason, so a video only adds to the failures, which the
        // summary and the exit status then show.
        if (batch_.refusal()) {
            batch_.defer([this] { ++tally_.failed; });
            return;
        }
        if (options_.list) {
            batch_.defer([this, item] {
                // The catch has to be inside the step, because handle() may have returned when it
                // runs. A file that throws is counted as failed and the listing goes on.
                try {
                    list(item.path);
                } catch (const Error& e) {
                    ++tally_.failed;
                    reporter_.failed(e, item.path);
                    printReports(item.path);
                }
            });
            return;
        }
        batch_.add(item.path);
    }

    void report(const FileOutcome& outcome) {
        // Problem lines go out even with --quiet and ahead of the result line. Counting also comes
        // before the early return below, so a quiet run ends with the same exit status.
        printLines(ReportLines(outcome));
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
                // Patched and Unchanged both rely on newHandler being set. An MP4 result has no
                // compression, so the line reads "hev1 -> hvc1" where an AVI file's might read
                // "DIVX/DIVX -> XVID/XVID".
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
            // The empty text tells report() to print no line for other outcomes.
            default:
                return {};
        }
    }

    // The progress counter leaves the cursor behind it; a line printed there would follow it.
    void clearProgress() {
        // Tested first so that a run that never showed a counter, such as one with `err` sent to a
        // file, gets no control sequences.
        if (progressShown_) {
            err_ << "\r\033[K" << std::flush;
            progressShown_ = false;
        }
    }

    // The problem lines of what is not the batch's (a file listed, a folder that cannot be
    // read) go in its place in the run, after the lines of the files before it; the batch's
    // files bring theirs with their outcomes.
    void printReports(const std::string& path) { printLines(reporter_.take(path)); }
    void printReports() { printLines(reporter_.take()); }
    void printLines(const std::vector<std::string>& lines) {
        clearProgress();
        for (const std::string& line : lines) {
            err_ << line << '\n';
        }
    }

    void list(const std::string& file) {
        const FileInspection info = InspectFile(file, plan_);
        const std::string path = QuotedPath(file);
        // The order of these tests matters: a refused header is reported before other fields are
        // read, and MP4 files leave the chain before the AVI branches, which dereference
        // compression and bitCount.
        if (!info.headerProblem.empty()) {
            say(FormatText(Tr("%s: header refused (%s)"), {path, info.headerProblem}));
        } else if (info.container == Container::Mp4) {
            // A file with two video tracks gives two lines but is counted once.
            for (const SampleEntryInspection& entry : info.entries) {
                say(sampleEntryLine(path, entry));
            }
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
        // In a listing `patched` holds the number of files listed, and printSummary() words it so.
        // A refused header counts here too, while an Error from InspectFile() skips this line and
        // counts as failed in handle().
        ++tally_.patched;
    }

    // "clip.mp4: track 1, sample entry hev1, family HEVC, Apple label hvc1: valid".
    static std::string sampleEntryLine(const std::string& path, const SampleEntryInspection& e) {
        std::string entry = FourCCText(e.format);
        if (e.originalFormat) {
            entry += " (" + FourCCText(*e.originalFormat) + ")";
        }
        std::string apple;
        // Three cases: a codec without an Apple label, a label the track may carry, and one it may
        // not, with the reason.
        if (!e.appleLabel) {
            apple = Tr("no Apple label for this codec");
        } else if (e.appleProblem.empty()) {
            apple = FormatText(Tr("Apple label %s: valid"), {FourCCText(*e.appleLabel)});
        } else {
            apple = FormatText(Tr("Apple label %s: not valid (%s)"),
                               {FourCCText(*e.appleLabel), e.appleProblem});
        }
        return FormatText(Tr("%s: track %d, sample entry %s, family %s, %s"),
                          {path, std::to_string(e.trackId), entry, FamilyName(e.family), apple});
    }

    void say(const std::string& line) {
        // The counter is on `err` and the line goes to `out`, but both can be the same terminal.
        clearProgress();
        if (!options_.quiet) {
            out_ << line << '\n';
        }
    }

    void printSummary(std::size_t count) {
        using std::to_string;
        // A listing adds no video to the batch, so there are no unchanged, left-alone or refused
        // files to show.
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
    const PatchPlan& plan_;  // for -l and what is skipped
    std::ostream& out_;
    std::ostream& err_;
    CollectingReporter reporter_;
    bool errIsTerminal_;
    std::string journalPath_;
    bool progressShown_ = false;
    // Raised by report() for the batch's files and by the deferred steps themselves for other
    // items.
    BatchCounts tally_;
    // Declared last, so it is built after the members its callbacks use and destroyed before them.
    BatchPatcher batch_;
};

}  // namespace

int RunPatch(Options& options, const FixedPatchSettings& settings,
             const std::optional<ChosenCodes>& chosen, const Journal& journal, std::ostream& out,
             std::ostream& err, bool errIsTerminal) {
    // Dry runs and listings write nothing, so they have no change to record.
    const bool journaled = !options.noJournal && !options.dryRun && !options.list;
    // Codes given by --set-* make the plan in place of the family settings, which then matter only
    // to the MP4 rule below.
    PatchPlan plan = chosen ? PatchPlan(*chosen) : PatchPlan(settings);
    // Has to be set before the walk, which takes its mp4Files switch from the plan, and before the
    // Runner hands the plan to its batch.
    plan.setMp4(Mp4RuleFor(options, settings));
    Runner runner(options, plan, journaled ? &journal : nullptr, out, err, errIsTerminal);
    // Inside folders only the files to patch are named: a run over a tree says nothing of the
    // rest. The paths go to the walk, not a copy of them: nothing asks for them after it.
    return runner.run(WalkPaths(
        std::move(options.paths),
        {.enterFolders = options.recursive, .mp4Files = plan.mp4().kind != Mp4Rule::Kind::Off}));
}

}  // namespace kelmo::cli
