#pragma once

#include <iosfwd>
#include <optional>

#include "cli/Options.h"
#include "core/journal/Journal.h"
#include "core/patch/Patcher.h"
#include "core/settings/PatchSettings.h"

namespace kelmo::cli {

// kelmo-cli PATH...: patches (or, with -l, lists) the files named, and with -r the .avi files
// in the folders named, with `settings`, or with `chosen` codes whatever the family when
// given (listing always goes by `settings`). One line per file goes to `out`, every problem to
// `err`, and a summary to `out` when there are several files. The writes are recorded in
// `journal` first, unless the run writes nothing or --no-journal is given. `errIsTerminal`
// turns on progress for long runs. The paths of `options` are handed on, not copied: they
// are left empty.
int RunPatch(Options& options, const FixedPatchSettings& settings,
             const std::optional<ChosenCodes>& chosen, const Journal& journal, std::ostream& out,
             std::ostream& err, bool errIsTerminal);

}  // namespace kelmo::cli
