#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include "gui/results/BatchReport.h"
#include "widgets/ScreenPlacement.h"  // PlaceBeside, where the window goes

class QCheckBox;
class QLabel;
class QPushButton;
class QTableView;

namespace kelmo {

class ResultsFilter;
class ResultsModel;

// The results of the last batch, one row per file: name, outcome and reason, then family,
// codes before and after, and folder (the model's columns, shown in this order). Not modal; one
// window shows each batch in turn. A filter keeps to the problems; the columns sort; the rows (the
// selected ones, or all shown when none is selected) copy as text or as tab-separated values, or
// get codes of the user's choice. After a check, a button patches the files listed.
class ResultsWindow final : public QWidget {
    Q_OBJECT

public:
    explicit ResultsWindow(QWidget* parent = nullptr);

    // Shows `report` in place of the last one, problems first, scrolled to its start.
    void setReport(BatchReport report);
    const BatchReport& report() const;

    // Shows the window beside `anchor` (moved there only when it was hidden, so that a
    // window the user placed stays), raising it; `activate` gives it the keyboard too.
    void showBeside(const QWidget& anchor, bool activate);

    // The rows a copy takes, in the order shown: the selected ones, or every one shown.
    std::vector<const ResultRow*> rowsToCopy() const;
    void copyAsText() const;
    void copyAsTabSeparated() const;

    QLabel* summary = nullptr;              // "summary"
    QCheckBox* problemsOnly = nullptr;      // "problemsOnly"
    QTableView* table = nullptr;            // "results"
    // The current row (or, before one is chosen, the top one) in full: its name, outcome and
    // reason, wrapped, so that a long reason is read without widening or scrolling anything.
    QLabel* detail = nullptr;               // "detail"
    QPushButton* patchButton = nullptr;     // "patchListed", shown after a check
    QPushButton* setCodesButton = nullptr;  // "setCodes"
    QPushButton* copyTextButton = nullptr;  // "copyText"
    QPushButton* copyTabsButton = nullptr;  // "copyTabSeparated"
    QPushButton* closeButton = nullptr;     // "close"
    ResultsModel* model = nullptr;
    ResultsFilter* filter = nullptr;

signals:
    // "Patch these files": the files of the check shown, to be patched as one batch.
    void patchRequested(const std::vector<std::string>& files);
    // "Set codes...": the files of the rows a copy would take (the selected ones, or all
    // shown), skipped ones left out, to get codes of the user's choice.
    void setCodesRequested(const std::vector<std::string>& files);

private:
    void showDetail();
    void requestPatch();
    void requestSetCodes();
};

}  // namespace kelmo
