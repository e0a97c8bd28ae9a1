/*
 * Turns chosen result rows into clipboard text, either as sentences under a summary or as a table
 * with a heading line. Both forms keep the order of the row pointers they are given, which must
 * stay valid during the call.
 */
#include "gui/results/RowsExport.h"

#include <QStringList>

#include "gui/results/ResultColumns.h"
#include "gui/results/ResultLine.h"
#include "gui/results/VisibleText.h"

namespace kelmo {

QString RowsText(const BatchReport& report, const std::vector<const ResultRow*>& rows) {
    QString out = BatchSummaryText(report) + QStringLiteral("\n\n");
    for (const ResultRow* row : rows) {
        out += ResultWord(row->result) + u' ' + VisiblePath(row->path);
        const QString before = CodesBeforeText(*row);
        const QString after = CodesAfterText(*row);
        // Differing codes show as a change, such as XVID/XVID → XVID/DX50; when they are equal, or
        // there are none after, the codes before appear just once.
        if (!after.isEmpty() && after != before) {
            out += QStringLiteral(" (") + before + ChangeArrow() + after + u')';
        } else if (!before.isEmpty() || !after.isEmpty()) {
            out += QStringLiteral(" (") + (before.isEmpty() ? after : before) + u')';
        }
        if (const QString reason = ReasonText(*row); !reason.isEmpty()) {
            out += QStringLiteral(": ") + reason;
        }
        out += u'\n';
    }
    return out;
}

QString RowsTabSeparated(const std::vector<const ResultRow*>& rows) {
    QStringList titles;
    for (int c = 0; c < static_cast<int>(ResultColumn::Count); ++c) {
        titles << ResultColumnTitle(static_cast<ResultColumn>(c));
    }
    QString out = titles.join(u'\t') + u'\n';
    for (const ResultRow* row : rows) {
        // These fields are listed by hand while the titles follow ResultColumn, so both must keep
        // the same order or values land under the wrong heading.
        const QStringList fields{VisibleName(row->path), VisibleFolder(row->path),
                                 FamilyText(*row),       CodesBeforeText(*row),
                                 CodesAfterText(*row),   ResultWord(row->result),
                                 ReasonText(*row)};
        QStringList cells;
        for (const QString& field : fields) {
            // A tab inside a field would start a new cell and a line break a new row, so each
            // field is flattened first.
            cells << VisibleLine(field);
        }
        out += cells.join(u'\t') + u'\n';
    }
    return out;
}

}  // namespace kelmo
