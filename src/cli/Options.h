#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/settings/PatchSettings.h"

namespace CLI {
class App;
}

namespace kelmo::cli {

// What kelmo-cli's command line asks for.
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

// The parser of kelmo-cli's command line: its options with their help, and which of them
// exclude each other. Parsing fills `options`, which must outlive the parser.
std::unique_ptr<CLI::App> MakeParser(Options& options);

// The settings file a patch run starts from: --settings FILE or the window program's; empty
// with --defaults.
std::string StoredSettingsPath(const Options& options);

// The settings a patch run uses: the stored ones (or the design values, with --defaults)
// with the codes and switches given on the command line put over them. `parser` tells which
// options were given.
FixedPatchSettings SettingsFor(const Options& options, const CLI::App& parser);

}  // namespace kelmo::cli
