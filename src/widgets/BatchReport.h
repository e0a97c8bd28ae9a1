#pragma once

#include <QList>
#include <QString>

#include "core/patch/BatchPatcher.h"

namespace kelmo {

// What a drop of several files leaves to tell the user. Instead of stopping at a box for
// each problem file, the batch collects the problems here and shows them once at the end.

enum class BatchLineKind {
    Warning,  // what the "警告" box would have said
    Error,    // what the "エラー" box would have said
    Failure,  // what the application's error box would have said (a failed read or write)
    Skipped,  // a file not looked at (not an .avi file, a link in a folder): no box, and not a
              // problem; `message` says why
};

// One file to tell about: `message` and `detail` are the texts its box would have shown
// (detail is the secondary text, empty for none).
struct BatchReportLine {
    BatchLineKind kind = BatchLineKind::Warning;
    QString path;
    QString message;
    QString detail;
};

struct BatchReport {
    QList<BatchReportLine> lines;
    BatchCounts counts;
    // True when the report lists a file other than a skipped one, or counts a refused or
    // failed file.
    bool hasProblems() const;
};

// One line for the window's status line in the user's language, only the counts that are not
// zero: "10 件: 変更 8, 変更なし 1, スキップ 1" ("Total 10: patched 8, unchanged 1, skipped 1");
// "0 件" for an empty batch.
QString BatchSummaryText(const BatchCounts& counts);

// The lines as plain text, one entry per line of the report (a skipped file's label is
// "[スキップ]"):
//   [警告] /path/of/file.avi
//       message
//       detail
// A detail equal to the path is left out. Control characters in a path (a file name may
// hold a line break) appear as "\xNN", so that every entry starts on a line of its own;
// a line break in a message or detail continues on an indented line.
QString BatchLinesText(const QList<BatchReportLine>& lines);

// The whole report as the dialog's copy button puts it on the clipboard: the summary
// line, an empty line, then BatchLinesText (nothing after the summary without lines).
QString BatchReportText(const BatchReport& report);

}  // namespace kelmo
