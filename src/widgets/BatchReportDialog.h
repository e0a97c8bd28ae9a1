#pragma once

#include <QDialog>
#include <QString>

#include "widgets/BatchReport.h"

namespace kelmo {

// The one dialog at the end of a batch: the counts on top, every problem file with the
// text its box would have shown, selectable, and a button that copies the whole report.
class BatchReportDialog final : public QDialog {
    Q_OBJECT

public:
    explicit BatchReportDialog(const BatchReport& report, QWidget* parent = nullptr);

    // The text the copy button puts on the clipboard: BatchReportText of the report.
    const QString& reportText() const { return reportText_; }

private:
    void copyReport() const;

    QString reportText_;
};

// Opens the dialog window-modal over `parent` and returns at once; the dialog deletes
// itself when closed. The batch ends inside a drop, and a nested event loop there would
// keep the file manager that started the drag waiting until the user closes the dialog.
BatchReportDialog* openBatchReport(const BatchReport& report, QWidget* parent);

}  // namespace kelmo
