#include "cli/Options.h"

#include <CLI/CLI.hpp>

#include "core/i18n/Translation.h"
#include "core/settings/SettingsLocation.h"
#include "core/settings/SettingsSchema.h"
#include "core/system/Paths.h"

namespace kelmo::cli {
namespace {

// The settings a run starts from before its options are applied: the dialog's design values
// with --defaults, otherwise what the current user has stored, in the window program's
// settings file or the one named by --settings.
FixedPatchSettings baseSettings(const Options& options) {
    if (options.defaults) {
        return settings_schema::DesignDefaults();
    }
    const std::string path = StoredSettingsPath(options);
    const std::string program = options.settingsFile.empty()
                                    ? std::string(kProgramName)
                                    : ReplaceExtension(FileName(options.settingsFile), "");
    return settings_schema::LoadStoredPatchSettings(path, SettingsSection(program));
}

}  // namespace

std::string StoredSettingsPath(const Options& options) {
    if (options.defaults) {
        return {};
    }
    return options.settingsFile.empty() ? SettingsFilePath(kProgramName) : options.settingsFile;
}

std::unique_ptr<CLI::App> MakeParser(Options& options) {
    auto app = std::make_unique<CLI::App>(
        Tr("Relabels the codec FourCCs in the header of AVI files, in place. Settings not given\n"
           "as options are those stored by the KELMO window for the current user."),
        "kelmo-cli");
    app->set_version_flag("-V,--version", std::string("kelmo-cli ") + KELMO_VERSION);
    app->add_option("--xvid-desc", options.xvidDesc,
                    Tr("XviD files: code written as the stream handler (at 112)"))
        ->option_text("CODE");
    app->add_option("--xvid-used", options.xvidUsed,
                    Tr("XviD files: code written as the compression (at 188)"))
        ->option_text("CODE");
    app->add_option("--xvid-bit-count", options.xvidBitCount,
                    Tr("XviD files: also set the bit count to N (e.g. 24 or 16)"))
        ->option_text("N");
    app->add_option("--mpeg4-desc", options.mpeg4Desc,
                    Tr("DivX and other MPEG-4 files: code written as the stream handler"))
        ->option_text("CODE");
    app->add_option("--mpeg4-used", options.mpeg4Used,
                    Tr("DivX and other MPEG-4 files: code written as the compression"))
        ->option_text("CODE");
    auto* msmp4 = app->add_flag("--msmp4", options.msmp4,
                                Tr("DivX ;-) files: DIV1/DIV2/DIV3 become MP41/MP42/MP43"));
    auto* noMsmp4 =
        app->add_flag("--no-msmp4", options.noMsmp4, Tr("DivX ;-) files are left alone"));
    msmp4->excludes(noMsmp4);
    auto* defaults = app->add_flag(
        "--defaults", options.defaults,
        Tr("start from XVID/XVID, DIVX/DX50, no bit count, no MS-MPEG4 instead of\nthe "
           "settings stored by the window program"));
    app->add_option("--settings", options.settingsFile,
                    Tr("read the stored settings from FILE instead of the window program's\n"
                       "~/.config/Brindlecraft/kelmo.ini (a renamed window program keeps\n"
                       "<its name>.ini there)"))
        ->option_text("FILE")
        ->excludes(defaults);
    auto* dryRun = app->add_flag("-n,--dry-run", options.dryRun,
                                 Tr("say what would be written; write nothing"));
    auto* list = app->add_flag("-l,--list", options.list,
                               Tr("show each file's codes and family; write nothing"));
    dryRun->excludes(list);
    app->add_flag("-r,--recursive", options.recursive,
                  Tr("enter folders, patching *.avi files in them"));
    app->add_flag("-q,--quiet", options.quiet, Tr("print only problems"));
    auto* undo = app->add_flag("--undo", options.undo,
                               Tr("put back what the newest batch not yet undone changed\n(repeat "
                                  "to go further back; with -n, only show it)"));
    auto* history = app->add_flag("--history", options.history,
                                  Tr("list the recent batches: time, files, first file"));
    auto* noJournal =
        app->add_flag("--no-journal", options.noJournal,
                      Tr("patch without recording the change in the journal (no undo)"));
    undo->excludes(history)->excludes(list)->excludes(noJournal);
    history->excludes(dryRun)->excludes(list)->excludes(noJournal);
    app->add_option("PATH", options.paths, Tr("AVI files (and, with -r, folders)"));
    app->footer(
        Tr("Every change is first recorded in the journal, $XDG_STATE_HOME/kelmo/journal.tsv\n"
           "(~/.local/state/kelmo/journal.tsv by default), so that --undo can put the old bytes\n"
           "back; a file changed since is left alone.\n\n"
           "Exit status: 0 when every file was patched, already labelled, left alone by rule or\n"
           "skipped (for --undo: restored, or nothing to undo); 1 when a file was refused or\n"
           "failed (or left alone by --undo); 2 for wrong usage."));
    return app;
}

FixedPatchSettings SettingsFor(const Options& options, const CLI::App& parser) {
    FixedPatchSettings s = baseSettings(options);
    if (parser.count("--xvid-desc") > 0) {
        s.values.xvidHandler = options.xvidDesc;
    }
    if (parser.count("--xvid-used") > 0) {
        s.values.xvidCompression = options.xvidUsed;
    }
    if (parser.count("--xvid-bit-count") > 0) {
        s.values.xvidSetsBitCount = true;
        s.values.xvidBitCount = options.xvidBitCount;
    }
    if (parser.count("--mpeg4-desc") > 0) {
        s.values.mpeg4Handler = options.mpeg4Desc;
    }
    if (parser.count("--mpeg4-used") > 0) {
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

}  // namespace kelmo::cli
