#include "widgets/BatchReportDialog.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/i18n/TranslatableText.h"

namespace kelmo {
namespace {

// The dialog's own words, read when it is made; the report's are in BatchReport.cpp.
constexpr TranslatableText kTitle{N_("Results")};
constexpr TranslatableText kCopy{N_("&Copy")};
constexpr char kOk[] = "OK";

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

QString text(const TranslatableText& translatable) {
    return QString::fromUtf8(translatable.c_str());
}

}  // namespace

BatchReportDialog::BatchReportDialog(const BatchReport& report, QWidget* parent)
    : QDialog(parent), reportText_(BatchReportText(report)) {
    // The platform adds the application's name to the title bar itself.
    setWindowTitle(text(kTitle));
    setSizeGripEnabled(true);

    auto* summary = new QLabel(this);
    summary->setObjectName(QStringLiteral("summary"));
    summary->setTextFormat(Qt::PlainText);
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    summary->setText(BatchSummaryText(report.counts));

    // Paths and messages come from the files dropped: plain text only, never rich text.
    // QPlainTextEdit lays out hundreds of entries lazily, block by block.
    auto* problems = new QPlainTextEdit(this);
    problems->setObjectName(QStringLiteral("problems"));
    problems->setReadOnly(true);
    problems->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Without the last line break, which would leave an empty line to scroll to.
    QString lines = BatchLinesText(report.lines);
    if (lines.endsWith(u'\n')) {
        lines.chop(1);
    }
    problems->setPlainText(lines);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* copy = buttons->addButton(text(kCopy), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("copy"));
    QPushButton* ok = buttons->addButton(text(kOk), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    connect(copy, &QPushButton::clicked, this, &BatchReportDialog::copyReport);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summary);
    layout->addWidget(problems, 1);
    layout->addWidget(buttons);

    resize(640, 360);
    ok->setFocus();
}

void BatchReportDialog::copyReport() const {
    QGuiApplication::clipboard()->setText(reportText_);
}

BatchReportDialog* openBatchReport(const BatchReport& report, QWidget* parent) {
    auto* dialog = new BatchReportDialog(report, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

}  // namespace kelmo
