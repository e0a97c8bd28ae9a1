#include "gui/GuiPatchReporter.h"

#include <QFile>

#include "widgets/MessageBoxes.h"

namespace kelmo {

void GuiPatchReporter::warning(const std::string& message, const std::string& path) {
    showMessage(MessageKind::Warning, QString::fromStdString(message),
                QFile::decodeName(QByteArray::fromStdString(path)));
}

void GuiPatchReporter::error(const std::string& message, const std::string& path) {
    showMessage(MessageKind::Error, QString::fromStdString(message),
                QFile::decodeName(QByteArray::fromStdString(path)));
}

}  // namespace kelmo
