#pragma once

#include <iosfwd>

#include "cli/Options.h"
#include "core/journal/Journal.h"

namespace kelmo::cli {

// kelmo-cli --undo: reverses the newest batch of `journal` not undone yet, file by file (with
// -n, only says what it would do). One line per file restored or already as before goes to
// `out` with a summary, every problem to `err`.
int RunUndo(const Options& options, const Journal& journal, std::ostream& out, std::ostream& err);

}  // namespace kelmo::cli
