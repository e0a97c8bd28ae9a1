#include "gui/GuiPatchReporter.h"

#include <QFile>

#include "core/Errors.h"
#include "widgets/MessageBoxes.h"

namespace kelmo {
namespace {

QString detailOf(const std::string& path, const std::string& reason) {
    QString detail = QFile::decodeName(QByteArray::fromStdString(path));
    if (!reason.empty()) {
        detail += u'\n' + QString::fromStdString(reason);
    }
    return detail;
}

}  // namespace

void GuiPatchReporter::warning(const std::string& message, const std::string& path,
                               const std::string& reason) {
    showMessage(MessageKind::Warning, QString::fromStdString(message), detailOf(path, reason));
}

void GuiPatchReporter::error(const std::string& message, const std::string& path,
                             const std::string& reason) {
    showMessage(MessageKind::Error, QString::fromStdString(message), detailOf(path, reason));
}

void GuiPatchReporter::failed(const Error& failure, const std::string& path) {
    showApplicationError(QString::fromStdString(failure.what()),
                         detailOf(path, FailureReason(failure, path)));
}

}  // namespace kelmo
