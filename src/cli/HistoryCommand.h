#pragma once

#include <iosfwd>

#include "core/journal/Journal.h"

namespace kelmo::cli {

// kelmo-cli --history: the recent batches of `journal`, newest first, one line each on `out`.
int RunHistory(const Journal& journal, std::ostream& out, std::ostream& err);

}  // namespace kelmo::cli
