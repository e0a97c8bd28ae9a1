#pragma once

#include <QString>
#include <vector>

#include "gui/results/BatchReport.h"

namespace kelmo {

// The rows as plain text, for the clipboard: one line each,
//   patched /media/a.avi (XVID/XVID → XVID/DX50)
//   refused /media/b.avi: FourCC "H264" … (reason)
// after the summary line and an empty line.
QString RowsText(const BatchReport& report, const std::vector<const ResultRow*>& rows);
// The rows as tab-separated values with a heading line, the results window's columns in
// order (name, folder, family, before, after, outcome, reason); tabs and line breaks in a
// field are escaped as in VisiblePath.
QString RowsTabSeparated(const std::vector<const ResultRow*>& rows);

}  // namespace kelmo
