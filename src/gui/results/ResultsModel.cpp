/*
 * Serves one batch report to a Qt view as a flat table and narrows it to the problem rows on
 * request. The model owns the report and works out each cell's text, tooltip, icon and sort key
 * from its row when the view asks, so nothing is cached that could go stale. The filter sits on
 * top as a proxy and reads the rows only through the model's two custom roles. Row numbers
 * therefore differ between the two, and a view's index must be mapped to the source before it
 * picks a row of the report.
 */
#include "gui/results/ResultsModel.h"

#include <QApplication>
#include <QStyle>
#include <algorithm>
#include <utility>

#include "gui/results/ResultColumns.h"
#include "gui/results/VisibleText.h"

namespace kelmo {
namespace {

constexpr int kColumns = static_cast<int>(ResultColumn::Count);

// Where a row sorts in the outcome column: the problems first, the worst on top, then
// what was passed over, then what went well.
int rank(const ResultRow& row) {
    // In the order of FileResult.
    constexpr int kRanks[] = {
        /* Patched */ 7,   /* WouldPatch */ 7, /* Unchanged */ 6,
        /* LeftAlone */ 4, /* Skipped */ 5,    /* Refused */ 1,
        /* Failed */ 0,    /* Restored */ 7,   /* NotRestored */ 2};
    // The result is the array index, so a new FileResult value needs its rank at the same
    // position. For example, a patched file with a problem message drops from 7 to 3, below the
    // failures but above files left alone, while a failed one keeps 0.
    const int rank = kRanks[static_cast<std::size_t>(row.result)];
    // A message on a file that otherwise went well still puts it with the problems.
    return row.isProblem() ? std::min(rank, 3) : rank;
}

QVariant problemIcon(const ResultRow& row) {
    if (!row.isProblem()) {
        return {};
    }
    // Only the first message decides between the two icons; a problem row without messages gets
    // the critical one.
    const bool warning =
        !row.messages.isEmpty() && row.messages.front().kind == MessageKind::Warning;
    return QApplication::style()->standardIcon(warning ? QStyle::SP_MessageBoxWarning
                                                       : QStyle::SP_MessageBoxCritical);
}

QString cellText(const ResultRow& row, ResultColumn column) {
    switch (column) {
        case ResultColumn::Name:
            return VisibleName(row.path);
        case ResultColumn::Folder:
            return VisibleFolder(row.path);
        case ResultColumn::Family:
            return FamilyText(row);
        case ResultColumn::Before:
            return CodesBeforeText(row);
        case ResultColumn::After:
            return CodesAfterText(row);
        case ResultColumn::Outcome:
            return ResultWord(row.result);
        case ResultColumn::Reason:
            return ReasonText(row);
        case ResultColumn::Count:
            break;
    }
    return {};
}

}  // namespace

ResultsModel::ResultsModel(QObject* parent) : QAbstractTableModel(parent) {}

void ResultsModel::setReport(BatchReport report) {
    // The reset makes attached views and the proxy drop their indexes and selection. References
    // handed out by row() refer to the old report and must not be kept across this call.
    beginResetModel();
    report_ = std::move(report);
    endResetModel();
}

const ResultRow& ResultsModel::row(int index) const {
    return report_.rows.at(static_cast<std::size_t>(index));
}

// A table has no child rows, so a valid parent gets 0.
int ResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(report_.rows.size());
}

int ResultsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    // A valid index is never negative, so only the upper bounds are left to check before the casts
    // below.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= kColumns) {
        return {};
    }
    const ResultRow& r = row(index.row());
    const auto column = static_cast<ResultColumn>(index.column());
    switch (role) {
        case Qt::DisplayRole:
            return cellText(r, column);
        case Qt::ToolTipRole:
            // The cells that may be cut at the column's edge show in full.
            if (column == ResultColumn::Name || column == ResultColumn::Folder) {
                return VisiblePath(r.path);
            }
            if (column == ResultColumn::Reason) {
                return cellText(r, column);
            }
            return {};
        case Qt::DecorationRole:
            return column == ResultColumn::Outcome ? problemIcon(r) : QVariant();
        case kSortRole:
            // The rank stays an integer, so the proxy compares it as a number; the other columns
            // compare as text.
            return column == ResultColumn::Outcome ? QVariant(rank(r))
                                                   : QVariant(cellText(r, column));
        case kProblemRole:
            return r.isProblem();
        default:
            return {};
    }
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kColumns) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    return ResultColumnTitle(static_cast<ResultColumn>(section));
}

ResultsFilter::ResultsFilter(QObject* parent) : QSortFilterProxyModel(parent) {
    setSortRole(ResultsModel::kSortRole);
    setSortLocaleAware(true);
}

void ResultsFilter::setProblemsOnly(bool problemsOnly) {
    // Setting the same value again returns early and spares a filter pass over all rows.
    if (problemsOnly_ == problemsOnly) {
        return;
    }
    problemsOnly_ = problemsOnly;
    invalidateFilter();
}

bool ResultsFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (!problemsOnly_) {
        return true;
    }
    // Column 0 stands for the whole row, since the problem role gives the same answer in each
    // column.
    return sourceModel()
        ->index(sourceRow, 0, sourceParent)
        .data(ResultsModel::kProblemRole)
        .toBool();
}

}  // namespace kelmo
