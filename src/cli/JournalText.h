#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "core/journal/Journal.h"

namespace kelmo::cli {

// The time of a journal batch, "2026-12-16 04:20:11", in local time.
std::string FormatLocalTime(std::int64_t seconds);

// One "Warning: <journal>: <warning>" line on `err` for each line of `journal` that was
// ignored as it was read.
void PrintJournalWarnings(const Journal& journal, const std::vector<std::string>& warnings,
                          std::ostream& err);

}  // namespace kelmo::cli
