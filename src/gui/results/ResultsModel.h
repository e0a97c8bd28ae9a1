#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <vector>

#include "gui/results/BatchReport.h"

namespace kelmo {

// The rows of one batch as a table: one row per file, the columns of ResultColumn.
class ResultsModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    // The display text of each cell sorts it, except the outcome column: problems first.
    static constexpr int kSortRole = Qt::UserRole + 1;
    // True for a row the user must look at (ResultRow::isProblem).
    static constexpr int kProblemRole = Qt::UserRole + 2;

    explicit ResultsModel(QObject* parent = nullptr);

    void setReport(BatchReport report);
    const BatchReport& report() const { return report_; }
    const ResultRow& row(int index) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    BatchReport report_;
};

// The rows shown: all, or only the problems, in the order of the column sorted by.
class ResultsFilter final : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit ResultsFilter(QObject* parent = nullptr);
    void setProblemsOnly(bool problemsOnly);
    bool problemsOnly() const { return problemsOnly_; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    bool problemsOnly_ = false;
};

}  // namespace kelmo
