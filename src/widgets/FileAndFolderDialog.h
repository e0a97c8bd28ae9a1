#pragma once

#include <QFileDialog>
#include <QStringList>

namespace kelmo {

// A file dialog that picks files and folders alike: whatever is selected when Open is
// pressed is taken, a folder as well as a file, while a double-click on a folder still
// enters it. Qt's own dialog is used everywhere, so that this holds whatever the desktop's
// dialog would do with a folder.
class FileAndFolderDialog : public QFileDialog {
    Q_OBJECT

public:
    FileAndFolderDialog(QWidget* parent, const QString& caption, const QString& folder,
                        const QString& filters);

    // What was picked, as absolute paths; empty until accepted.
    QStringList chosen() const { return chosen_; }

    // Shows the dialog modally and returns what was picked, nothing when cancelled.
    static QStringList pick(QWidget* parent, const QString& caption, const QString& folder,
                            const QString& filters);

public slots:
    void accept() override;

protected:
    // Beside its parent window rather than centred over it: the program's main window is
    // smaller than the dialog, which would hide it.
    void showEvent(QShowEvent* event) override;

private:
    QStringList chosen_;
};

}  // namespace kelmo
