/*
 * Declares the command line to CLI11 and turns what was parsed into the settings, codes and MP4
 * rule of a run. The parser writes each value straight into the Options object it was built with,
 * so the parse has to come before the other functions. Settings start from stored or design
 * values, with the given options laid over them; the --set-* codes and the sample entry are handed
 * on apart from them. Whether an option was given is asked of the parser, so it has to be the one
 * that did the parse.
 */
#include "cli/Options.h"

#include <CLI/CLI.hpp>

#include "core/i18n/Translation.h"
#include "core/settings/CodeRules.h"
#include "core/settings/SettingsLocation.h"
#include "core/settings/SettingsSchema.h"
#include "core/system/Environment.h"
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

// Checks an option's value by one of the rules of CodeRules.h; CLI11 puts the option's name
// before the rule's text.
CLI::Validator checkedBy(std::string (*problem)(std::string_view)) {
    // CLI11 takes an empty string as a pass and any other text as the error. The pointer is
    // captured by value because the check runs after this function has returned.
    return CLI::Validator([problem](std::string& text) { return problem(text); }, "");
}

// An option that stands for a setting is checked as the setting is, so that what passes here
// is what the patcher takes.
CLI::Validator checkedAs(PatchSetting setting) {
    return CLI::Validator(
        [setting](std::string& text) { return SettingValueProblem(setting, text); }, "");
}

}  // namespace

// baseSettings() and the caller that warns about an oversized file both ask here, so the warning
// is about the file the settings would have come from.
std::string StoredSettingsPath(const Options& options) {
    if (options.defaults) {
        return {};
    }
    return options.settingsFile.empty() ? SettingsFilePath(kProgramName) : options.settingsFile;
}

std::unique_ptr<CLI::App> MakeParser(Options& options) {
    auto app = std::make_unique<CLI::App>(
        Tr("Relabels the codec FourCCs in the header of AVI files, and the video sample entries\n"
           "of MP4 and MOV files (hev1 -> hvc1, avc3 -> avc1), in place. Settings not given\n"
           "as options are those stored by the KELMO window for the current user."),
        "kelmo-cli");
    // Where the files are kept and how paths are written, as the user's system has it.
    const bool windows = UserSystemConventions() == SystemConventions::Windows;
    // CLI11 takes "/name" for an option on Windows; there it is a path (from the drive's
    // root), as everywhere: options start with "-" only.
    app->allow_windows_style_options(false);
    app->set_version_flag("-V,--version", std::string("kelmo-cli ") + KELMO_VERSION);
    using enum PatchSetting;
    // The options that stand for a setting, in the order --help lists them.
    const struct {
        const char* name;
        // Points into `options`: CLI11 keeps a reference to that field, not to this table, which
        // is gone when parsing starts.
        std::string* value;
        const char* valueName;
        const char* help;
        // Selects the rule that checks the value, not where the value ends up: SettingsFor()
        // copies it by the option's name, so a new row needs a branch there as well.
        PatchSetting setting;
    } settingOptions[] = {
        {"--xvid-desc", &options.xvidDesc, "CODE",
         N_("XviD files: code written as the stream handler (at 112)"), XvidHandler},
        {"--xvid-used", &options.xvidUsed, "CODE",
         N_("XviD files: code written as the compression (at 188)"), XvidCompression},
        {"--xvid-bit-count", &options.xvidBitCount, "N",
         N_("XviD files: also set the bit count to N (e.g. 24 or 16)"), XvidBitCount},
        {"--mpeg4-desc", &options.mpeg4Desc, "CODE",
         N_("DivX and other MPEG-4 files: code written as the stream handler"), Mpeg4Handler},
        {"--mpeg4-used", &options.mpeg4Used, "CODE",
         N_("DivX and other MPEG-4 files: code written as the compression"), Mpeg4Compression},
        {"--xvid-also", &options.xvidAlso, "CODES",
         N_("further codes that count as XviD, separated by spaces or\ncommas (instead of the "
            "stored ones; '' for none)"),
         XvidAlso},
        {"--mpeg4-also", &options.mpeg4Also, "CODES",
         N_("further codes that count as DivX and other MPEG-4, e.g. DX50\nor \"DX50 MP4V\" "
            "(instead of the stored ones; '' for none)"),
         Mpeg4Also},
    };
    // The options that steer the patch by family, which --set-* replace.
    std::vector<CLI::Option*> familyOptions;
    for (const auto& option : settingOptions) {
        familyOptions.push_back(app->add_option(option.name, *option.value, Tr(option.help))
                                    ->option_text(option.valueName)
                                    ->check(checkedAs(option.setting)));
    }
    auto* msmp4 = app->add_flag("--msmp4", options.msmp4,
                                Tr("DivX ;-) files: DIV1/DIV2/DIV3 become MP41/MP42/MP43"));
    auto* noMsmp4 =
        app->add_flag("--no-msmp4", options.noMsmp4, Tr("DivX ;-) files are left alone"));
    // CLI11 makes an exclusion count both ways, so one call does. Without it a line with both
    // flags would pass, and --no-msmp4 would win because SettingsFor() applies it last.
    msmp4->excludes(noMsmp4);
    familyOptions.push_back(msmp4);
    familyOptions.push_back(noMsmp4);
    auto* defaults = app->add_flag(
        "--defaults", options.defaults,
        Tr("start from XVID/XVID, DIVX/DX50, no bit count, no MS-MPEG4 instead of\nthe "
           "settings stored by the window program"));
    // Excludes --defaults because StoredSettingsPath() returns an empty path with that flag, and
    // the file named here would be ignored.
    auto* settings =
        app->add_option("--settings", options.settingsFile,
                        windows ? Tr("read the stored settings from FILE instead of the window "
                                     "program's\n%APPDATA%\\Brindlecraft\\kelmo.ini (a renamed "
                                     "window program keeps\n<its name>.ini there)")
                                : Tr("read the stored settings from FILE instead of the window "
                                     "program's\n~/.config/Brindlecraft/kelmo.ini (a renamed "
                                     "window program keeps\n<its name>.ini there)"))
            ->option_text("FILE")
            ->excludes(defaults);
    // These two choose where the family settings start. The --set-* codes take the place of those
    // settings for AVI files, so the pair counts among the options they rule out.
    familyOptions.push_back(defaults);
    familyOptions.push_back(settings);
    // Any code on any file: these say exactly what is written, so no family setting applies.
    const std::vector<CLI::Option*> setOptions = {
        app->add_option("--set-handler", options.setHandler,
                        Tr("write CODE as the stream handler of any AVI file, whatever its\n"
                           "codec (no family settings apply)"))
            ->option_text("CODE")
            ->check(checkedBy(CodeProblem)),
        app->add_option("--set-compression", options.setCompression,
                        Tr("write CODE as the compression of any AVI file, whatever its codec"))
            ->option_text("CODE")
            ->check(checkedBy(CodeProblem)),
        app->add_option("--set-bit-count", options.setBitCount,
                        Tr("write N, 1 to 255, as the bit count of any AVI file"))
            ->option_text("N")
            ->check(checkedBy(BitCountProblem)),
    };
    // Checked here rather than by excludes(), which would list the three options under
    // each of the eleven in --help.
    app->parse_complete_callback([setOptions, familyOptions] {
        // Runs inside parse(), after MakeParser() has returned: the two lists were captured by
        // value, and the options they point to belong to the app. For "--set-handler XVID --msmp4"
        // the loops stop at that pair, and the exception leaves parse() as a ParseError, so the
        // caller treats it like CLI11's own usage errors.
        for (const CLI::Option* set : setOptions) {
            for (const CLI::Option* family : familyOptions) {
                if (set->count() > 0 && family->count() > 0) {
                    throw CLI::ExcludesError(set->get_name(), family->get_name());
                }
            }
        }
    });
    // options.mp4 stays empty when the option is missing, which keeps "not given" apart from
    // "off". IsMember compares case here, so "On" is refused and SettingsFor() can test for the
    // exact word.
    auto* mp4 = app->add_option("--mp4", options.mp4,
                                Tr("MP4/MOV files (.mp4 .m4v .mov .3gp): 'on' gives their video\n"
                                   "tracks the labels Apple's players accept (hev1 -> hvc1,\n"
                                   "avc3 -> avc1), where the file allows it; 'off' leaves them\n"
                                   "alone (default: the stored setting, on)"))
                    ->option_text("on|off")
                    ->check(CLI::IsMember({"on", "off"}));
    // Excludes --mp4 because Mp4RuleFor() no longer looks at that answer once a label is chosen.
    // It is not among setOptions, so it may stand beside the family options, which steer AVI
    // files.
    app->add_option("--set-sample-entry", options.setSampleEntry,
                    Tr("write CODE as the sample entry of the video tracks of MP4/MOV files,\n"
                       "where it is a label of the track's codec (e.g. hev1 back)"))
        ->option_text("CODE")
        ->check(checkedBy(CodeProblem))
        ->excludes(mp4);
    auto* dryRun = app->add_flag("-n,--dry-run", options.dryRun,
                                 Tr("say what would be written; write nothing"));
    auto* list = app->add_flag("-l,--list", options.list,
                               Tr("show each file's codes and family; write nothing"));
    dryRun->excludes(list);
    app->add_flag("-r,--recursive", options.recursive,
                  Tr("enter folders, patching *.avi files in them (and *.mp4, *.m4v,\n"
                     "*.mov, *.3gp unless --mp4 off)"));
    app->add_flag("-q,--quiet", options.quiet, Tr("print only problems"));
    auto* undo = app->add_flag("--undo", options.undo,
                               Tr("put back what the newest batch not yet undone changed\n(repeat "
                                  "to go further back; with -n, only show it)"));
    auto* history = app->add_flag("--history", options.history,
                                  Tr("list the recent batches: time, files, first file"));
    auto* noJournal =
        app->add_flag("--no-journal", options.noJournal,
                      Tr("patch without recording the change in the journal (no undo)"));
    // excludes() returns the option it was called on, so each chain adds to --undo or --history
    // alone. -n stays allowed with --undo, which can show what it would put back, but not with
    // --history.
    undo->excludes(history)->excludes(list)->excludes(noJournal);
    history->excludes(dryRun)->excludes(list)->excludes(noJournal);
    // Not marked as required, since --undo and --history run without a PATH; the caller checks
    // that after the parse. It also appends to this list the trailing paths it kept back from
    // CLI11.
    app->add_option("PATH", options.paths, Tr("AVI and MP4/MOV files (and, with -r, folders)"));
    app->footer(
        windows
            ? Tr("Every change is first recorded in the journal,\n"
                 "%LOCALAPPDATA%\\kelmo\\journal.tsv, so that --undo can put the old bytes back;\n"
                 "a file changed since is left alone. A PATH may hold the wildcards * and ?,\n"
                 "which kelmo-cli expands itself (\"C:\\Videos\\*.avi\").\n\n"
                 "Exit status: 0 when every file was patched, already labelled, left alone by rule "
                 "or\n"
                 "skipped (for --undo: restored, or nothing to undo); 1 when a file was refused "
                 "or\n"
                 "failed (or left alone by --undo); 2 for wrong usage.")
            : Tr("Every change is first recorded in the journal, "
                 "$XDG_STATE_HOME/kelmo/journal.tsv\n"
                 "(~/.local/state/kelmo/journal.tsv by default), so that --undo can put the old "
                 "bytes\n"
                 "back; a file changed since is left alone.\n\n"
                 "Exit status: 0 when every file was patched, already labelled, left alone by rule "
                 "or\n"
                 "skipped (for --undo: restored, or nothing to undo); 1 when a file was refused "
                 "or\n"
                 "failed (or left alone by --undo); 2 for wrong usage."));
    return app;
}

// Codes and lists are tested by count() and not by an empty value, because an empty one can be
// meant: --xvid-also '' replaces the stored codes with none. count() throws for a name the parser
// does not know, so the names here have to match those in MakeParser().
FixedPatchSettings SettingsFor(const Options& options, const CLI::App& parser) {
    FixedPatchSettings s = baseSettings(options);
    if (parser.count("--xvid-desc") > 0) {
        s.values.xvidHandler = options.xvidDesc;
    }
    if (parser.count("--xvid-used") > 0) {
        s.values.xvidCompression = options.xvidUsed;
    }
    if (parser.count("--xvid-bit-count") > 0) {
        // The bit count is a switch and a value: --xvid-bit-count 24 sets both, so that the 24
        // takes hold even where the stored switch is off.
        s.values.xvidSetsBitCount = true;
        s.values.xvidBitCount = options.xvidBitCount;
    }
    if (parser.count("--mpeg4-desc") > 0) {
        s.values.mpeg4Handler = options.mpeg4Desc;
    }
    if (parser.count("--mpeg4-used") > 0) {
        s.values.mpeg4Compression = options.mpeg4Used;
    }
    if (parser.count("--xvid-also") > 0) {
        // Parsed and joined again so that the setting gets one form of the list, whether spaces or
        // commas were typed. The codes replace the starting ones and are not added to them.
        s.values.xvidAlso = JoinCodeList(ParseCodeList(options.xvidAlso).codes);
    }
    if (parser.count("--mpeg4-also") > 0) {
        s.values.mpeg4Also = JoinCodeList(ParseCodeList(options.mpeg4Also).codes);
    }
    // The two flags exclude each other, so at most one of these branches runs; with neither, the
    // starting value stays.
    if (options.msmp4) {
        s.values.divx3ToMsMpeg4 = true;
    }
    if (options.noMsmp4) {
        s.values.divx3ToMsMpeg4 = false;
    }
    if (!options.mp4.empty()) {
        s.values.mp4AppleLabels = options.mp4 == "on";
    }
    return s;
}

std::optional<ChosenCodes> ChosenCodesFor(const Options& options, const CLI::App& parser) {
    // The options' values were checked as they were parsed.
    const auto given = [&](const char* name, const std::string& value) {
        // --set-handler XVID alone gives "XVID" and two nullopts, so ChosenCodesOf() can tell the
        // fields left out from the one given.
        return parser.count(name) > 0 ? std::optional<std::string>(value) : std::nullopt;
    };
    return ChosenCodesOf(given("--set-handler", options.setHandler),
                         given("--set-compression", options.setCompression),
                         given("--set-bit-count", options.setBitCount));
}

Mp4Rule Mp4RuleFor(const Options& options, const FixedPatchSettings& settings) {
    // An empty label means that the settings decide. Otherwise they are not looked at:
    // --set-sample-entry hev1 gives a Chosen rule with the label hev1 even where the stored
    // setting turns MP4 files off.
    if (options.setSampleEntry.empty()) {
        return Mp4RuleOf(settings);
    }
    Mp4Rule rule;
    rule.kind = Mp4Rule::Kind::Chosen;
    rule.label = FourCCOf(options.setSampleEntry);
    return rule;
}

}  // namespace kelmo::cli
