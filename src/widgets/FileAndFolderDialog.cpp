#include "widgets/FileAndFolderDialog.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QShowEvent>
#include <algorithm>

#include "widgets/ScreenPlacement.h"

namespace kelmo {

FileAndFolderDialog::FileAndFolderDialog(QWidget* parent, const QString& caption,
                                         const QString& folder, const QString& filters)
    : QFileDialog(parent, caption, folder, filters) {
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFiles);
    setAcceptMode(QFileDialog::AcceptOpen);
}

void FileAndFolderDialog::accept() {
    // QFileDialog in ExistingFiles mode enters a selected folder instead of returning it;
    // here the folder is the answer. Anything that does not exist (a name typed wrong) goes
    // to QFileDialog, which says so.
    const QStringList selected = selectedFiles();
    const bool allExist = !selected.isEmpty() &&
                          std::all_of(selected.begin(), selected.end(),
                                      [](const QString& path) { return QFileInfo::exists(path); });
    if (!allExist) {
        QFileDialog::accept();
        return;
    }
    // A folder typed into the name field is somewhere to go, as in any file dialog: Enter
    // there must not check a whole tree the user only meant to open. A folder selected in
    // the list (which puts its name in the field without typing) is the answer.
    auto* typed = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (typed != nullptr && typed->isModified() && selected.size() == 1 &&
        QFileInfo(selected.front()).isDir()) {
        setDirectory(selected.front());
        typed->clear();
        typed->setModified(false);
        return;
    }
    chosen_ = selected;
    done(QDialog::Accepted);
}

void FileAndFolderDialog::showEvent(QShowEvent* event) {
    QFileDialog::showEvent(event);
    // Placed here, at its final size and before the window system shows it.
    if (!event->spontaneous() && parentWidget() != nullptr) {
        MoveBeside(*this, *parentWidget()->window());
    }
}

QStringList FileAndFolderDialog::pick(QWidget* parent, const QString& caption,
                                      const QString& folder, const QString& filters) {
    FileAndFolderDialog dialog(parent, caption, folder, filters);
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    return dialog.chosen();
}

}  // namespace kelmo
