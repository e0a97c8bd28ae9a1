#include "gui/results/ResultsWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <utility>

#include "core/i18n/TranslatableText.h"
#include "gui/results/ResultColumns.h"
#include "gui/results/ResultLine.h"
#include "gui/results/ResultsModel.h"
#include "gui/results/RowsExport.h"
#include "gui/results/VisibleText.h"
#include "widgets/ScreenPlacement.h"

namespace kelmo {
namespace {

// The headings of a check's and an undo's results; the rows' words are in ResultColumns.cpp,
// the counts' in ResultLine.cpp, the window's own where it is made.
constexpr TranslatableText kCheckSummary{
    // TRANSLATORS: the heading of a check's results; %s is the counts.
    N_("Checked with the current settings, nothing written: %s")};
// TRANSLATORS: the heading of an undo's results; %s is the counts.
constexpr TranslatableText kUndoSummary{N_("Undo: %s")};

constexpr QSize kDefaultSize(760, 320);
// A column sized to its contents stays narrower than this; the rest shows in its tooltip
// and, for the current row, in the detail line.
constexpr int kMaxColumnWidth = 320;
// The name and the reason come before the other columns, so they get less: the reason must
// start well inside the window at its default size.
constexpr int kMaxNameWidth = 200;
constexpr int kMaxReasonWidth = 300;
// The order the columns are shown in: what happened to which file, and why, before the
// codes; the folder, often the longest and the same for every row, last.
constexpr ResultColumn kShownOrder[] = {
    ResultColumn::Name,   ResultColumn::Outcome, ResultColumn::Reason, ResultColumn::Family,
    ResultColumn::Before, ResultColumn::After,   ResultColumn::Folder,
};
static_assert(std::size(kShownOrder) == static_cast<std::size_t>(ResultColumn::Count));
// Rows whose text sets the column widths, besides those in view.
constexpr int kRowsMeasured = 100;

QString text(const char* msgid) {
    return QString::fromUtf8(Tr(msgid));
}

QString summaryOf(const BatchReport& report) {
    // A drop of empty folders says that no file was found, not "Total 0".
    const QString counts = report.rows.empty() && report.kind != ReportKind::Undo
                               ? ResultLineTexts(report).front()
                               : BatchSummaryText(report);
    switch (report.kind) {
        case ReportKind::Check:
            return QString::fromStdString(FormatText(kCheckSummary, {counts.toStdString()}));
        case ReportKind::Undo:
            return QString::fromStdString(FormatText(kUndoSummary, {counts.toStdString()}));
        case ReportKind::Patch:
            break;
    }
    return counts;
}

}  // namespace

ResultsWindow::ResultsWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("ResultsWindow"));
    // Neither X11 nor Windows adds the program's name to the title bar, and the task bar
    // would show a bare "Results" among other programs' windows.
    setWindowTitle(text(N_("Results")) + QStringLiteral(" - KELMO"));
    // A window beside the main one: it neither keeps the program running nor stops it.
    setAttribute(Qt::WA_QuitOnClose, false);

    summary = new QLabel(this);
    summary->setObjectName(QStringLiteral("summary"));
    summary->setTextFormat(Qt::PlainText);
    summary->setWordWrap(true);
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Until the first batch: the window may be brought up from the menu before any.
    summary->setText(text(N_("No files yet.")));

    problemsOnly = new QCheckBox(text(N_("&Problems only")), this);
    problemsOnly->setObjectName(QStringLiteral("problemsOnly"));

    model = new ResultsModel(this);
    filter = new ResultsFilter(this);
    filter->setSourceModel(model);
    connect(problemsOnly, &QCheckBox::toggled, filter, &ResultsFilter::setProblemsOnly);

    table = new QTableView(this);
    table->setObjectName(QStringLiteral("results"));
    table->setModel(filter);
    table->setSortingEnabled(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->setAlternatingRowColors(true);
    table->setTextElideMode(Qt::ElideMiddle);
    table->verticalHeader()->hide();
    // Rows of one line, so that a batch of thousands of files lays out at once.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->horizontalHeader()->setStretchLastSection(true);
    // Shown in kShownOrder; the model (and so a copy) keeps the columns' own order.
    for (int visual = 0; visual < static_cast<int>(std::size(kShownOrder)); ++visual) {
        QHeaderView* header = table->horizontalHeader();
        header->moveSection(header->visualIndex(static_cast<int>(kShownOrder[visual])), visual);
    }
    // Column widths from the first rows (problems first) and those in view, not from every
    // row of a batch of thousands: laying out each cell's text is what a fill costs.
    table->horizontalHeader()->setResizeContentsPrecision(kRowsMeasured);

    const auto button = [this](const char* caption, const char* name, auto onClick) {
        auto* made = new QPushButton(text(caption), this);
        made->setObjectName(QLatin1String(name));
        connect(made, &QPushButton::clicked, this, onClick);
        return made;
    };
    patchButton = button(N_("Patch these &files"), "patchListed", &ResultsWindow::requestPatch);
    patchButton->hide();
    setCodesButton = button(N_("Set &codes..."), "setCodes", &ResultsWindow::requestSetCodes);
    setCodesButton->setToolTip(
        text(N_("Writes codes of your choice into the selected files (or all listed), whatever "
                "their codec")));
    copyTextButton = button(N_("Copy as &text"), "copyText", &ResultsWindow::copyAsText);
    copyTabsButton = button(N_("Copy as tab-&separated values"), "copyTabSeparated",
                            &ResultsWindow::copyAsTabSeparated);
    // Nothing to act on before the first batch.
    for (QPushButton* idle : {setCodesButton, copyTextButton, copyTabsButton}) {
        idle->setEnabled(false);
    }

    detail = new QLabel(this);
    detail->setObjectName(QStringLiteral("detail"));
    detail->setTextFormat(Qt::PlainText);
    detail->setWordWrap(true);
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    detail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Two lines always, so that the table does not jump as rows of short and long reasons
    // become current.
    detail->setMinimumHeight(detail->fontMetrics().lineSpacing() * 2);
    connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &ResultsWindow::showDetail);
    connect(problemsOnly, &QCheckBox::toggled, this, &ResultsWindow::showDetail);
    closeButton = button(N_("Close"), "close", &QWidget::close);
    connect(new QShortcut(QKeySequence::Cancel, this), &QShortcut::activated, this,
            &QWidget::close);

    // The same copies from the table's context menu; the standard copy keys copy as text.
    auto* copyTextAction = new QAction(copyTextButton->text(), table);
    copyTextAction->setShortcut(QKeySequence::Copy);
    copyTextAction->setShortcutContext(Qt::WidgetShortcut);
    auto* copyTabsAction = new QAction(copyTabsButton->text(), table);
    connect(copyTextAction, &QAction::triggered, this, &ResultsWindow::copyAsText);
    connect(copyTabsAction, &QAction::triggered, this, &ResultsWindow::copyAsTabSeparated);
    table->addActions({copyTextAction, copyTabsAction});
    table->setContextMenuPolicy(Qt::ActionsContextMenu);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(patchButton);
    buttons->addWidget(setCodesButton);
    buttons->addStretch(1);
    buttons->addWidget(copyTextButton);
    buttons->addWidget(copyTabsButton);
    buttons->addWidget(closeButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summary);
    layout->addWidget(problemsOnly);
    layout->addWidget(table, 1);
    layout->addWidget(detail);
    layout->addLayout(buttons);

    resize(kDefaultSize);
}

void ResultsWindow::setReport(BatchReport report) {
    const bool check = report.kind == ReportKind::Check;
    const bool anyToPatch =
        std::any_of(report.rows.begin(), report.rows.end(),
                    [](const ResultRow& r) { return r.result != FileResult::Skipped; });
    summary->setText(summaryOf(report));
    // Unsorted first: the sort below keeps the order of the files among equals, not the
    // order the last batch's sort left.
    filter->sort(-1);
    model->setReport(std::move(report));
    patchButton->setVisible(check);
    patchButton->setEnabled(check && anyToPatch);
    setCodesButton->setEnabled(anyToPatch);
    const bool anyRow = model->rowCount() > 0;
    copyTextButton->setEnabled(anyRow);
    copyTabsButton->setEnabled(anyRow);
    // Problems first; files of the same outcome stay in the order they were given.
    table->sortByColumn(static_cast<int>(ResultColumn::Outcome), Qt::AscendingOrder);
    table->resizeColumnsToContents();
    for (int column = 0; column < model->columnCount(); ++column) {
        const auto shown = static_cast<ResultColumn>(column);
        const int widest = shown == ResultColumn::Name     ? kMaxNameWidth
                           : shown == ResultColumn::Reason ? kMaxReasonWidth
                                                           : kMaxColumnWidth;
        table->setColumnWidth(column, std::min(table->columnWidth(column), widest));
    }
    // Each batch starts at its first row and its first column: a sideways scroll left by
    // the last one would hide the names.
    table->scrollToTop();
    table->horizontalScrollBar()->setValue(table->horizontalScrollBar()->minimum());
    showDetail();
}

void ResultsWindow::showDetail() {
    QModelIndex current = table->selectionModel()->currentIndex();
    if (!current.isValid()) {
        current = filter->index(0, 0);
    }
    if (!current.isValid()) {
        detail->clear();
        return;
    }
    const ResultRow& row = model->row(filter->mapToSource(current).row());
    QString line = VisibleName(row.path) + QStringLiteral(": ") + ResultWord(row.result);
    if (const QString reason = ReasonText(row); !reason.isEmpty()) {
        line += QStringLiteral(" \u2014 ") + reason;
    }
    detail->setText(line);
}

const BatchReport& ResultsWindow::report() const {
    return model->report();
}

void ResultsWindow::showBeside(const QWidget& anchor, bool activate) {
    if (isHidden()) {
        MoveBeside(*this, anchor);
    }
    setAttribute(Qt::WA_ShowWithoutActivating, !activate);
    show();
    raise();
    if (activate) {
        activateWindow();
    }
}

std::vector<const ResultRow*> ResultsWindow::rowsToCopy() const {
    QModelIndexList selected = table->selectionModel()->selectedRows();
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<const ResultRow*> rows;
    if (!selected.isEmpty()) {
        for (const QModelIndex& index : selected) {
            rows.push_back(&model->row(filter->mapToSource(index).row()));
        }
        return rows;
    }
    for (int row = 0; row < filter->rowCount(); ++row) {
        rows.push_back(&model->row(filter->mapToSource(filter->index(row, 0)).row()));
    }
    return rows;
}

void ResultsWindow::copyAsText() const {
    QGuiApplication::clipboard()->setText(RowsText(model->report(), rowsToCopy()));
}

void ResultsWindow::copyAsTabSeparated() const {
    QGuiApplication::clipboard()->setText(RowsTabSeparated(rowsToCopy()));
}

void ResultsWindow::requestSetCodes() {
    std::vector<std::string> files;
    for (const ResultRow* row : rowsToCopy()) {
        if (row->result != FileResult::Skipped) {
            files.push_back(row->path);
        }
    }
    if (!files.empty()) {
        emit setCodesRequested(files);
    }
}

void ResultsWindow::requestPatch() {
    std::vector<std::string> files;
    for (const ResultRow& row : model->report().rows) {
        if (row.result != FileResult::Skipped) {
            files.push_back(row.path);
        }
    }
    // One press, one batch: the rows that come back are those of the patch.
    patchButton->setEnabled(false);
    emit patchRequested(files);
}

}  // namespace kelmo
