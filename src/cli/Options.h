#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/patch/Patcher.h"
#include "core/settings/PatchSettings.h"

namespace CLI {
class App;
}

namespace kelmo::cli {

// What kelmo-cli's command line asks for.
struct Options {
    std::string xvidDesc, xvidUsed, xvidBitCount, mpeg4Desc, mpeg4Used, xvidAlso, mpeg4Also;
    std::string setHandler, setCompression, setBitCount;
    std::string mp4;             // --mp4: "on" or "off"; empty when not given
    std::string setSampleEntry;  // --set-sample-entry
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

// The parser of kelmo-cli's command line: its options with their help, which of them exclude
// each other, and the check of every code, bit count and list of codes given, so that a bad
// one is a usage error naming its option. Parsing fills `options`, which must outlive the
// parser.
std::unique_ptr<CLI::App> MakeParser(Options& options);

// The settings file a patch run starts from: --settings FILE or the window program's; empty
// with --defaults.
std::string StoredSettingsPath(const Options& options);

// The settings a patch run uses: the stored ones (or the design values, with --defaults)
// with the codes and switches given on the command line put over them. `parser` tells which
// options were given.
FixedPatchSettings SettingsFor(const Options& options, const CLI::App& parser);

// The codes of --set-handler, --set-compression and --set-bit-count, written into every file
// whatever its family; nothing when none of them was given.
std::optional<ChosenCodes> ChosenCodesFor(const Options& options, const CLI::App& parser);

// What the run does with MP4 and MOV files: --set-sample-entry's label, else the Apple labels
// unless --mp4 off (or the stored setting, without --mp4) says otherwise.
Mp4Rule Mp4RuleFor(const Options& options, const FixedPatchSettings& settings);

}  // namespace kelmo::cli
