#include "gui/ReportCollector.h"

#include <QFile>

#include "core/Errors.h"
#include "widgets/MessageBoxes.h"

namespace kelmo {
namespace {

QString pathText(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// The secondary text of a box: the path, and under it the reason when there is one.
QString detailOf(const std::string& path, const std::string& reason) {
    QString detail = pathText(path);
    if (!reason.empty()) {
        detail += u'\n' + QString::fromStdString(reason);
    }
    return detail;
}

}  // namespace

void ReportCollector::warning(const std::string& message, const std::string& path,
                              const std::string& reason) {
    lines_.append({BatchLineKind::Warning, pathText(path), QString::fromStdString(message),
                   detailOf(path, reason)});
}

void ReportCollector::error(const std::string& message, const std::string& path,
                            const std::string& reason) {
    lines_.append({BatchLineKind::Error, pathText(path), QString::fromStdString(message),
                   detailOf(path, reason)});
}

void ReportCollector::failed(const Error& failure, const std::string& path) {
    lines_.append({BatchLineKind::Failure, pathText(path), QString::fromStdString(failure.what()),
                   detailOf(path, FailureReason(failure, path))});
}

void ReportCollector::skipped(const std::string& path, const QString& reason) {
    const QString shown = pathText(path);
    lines_.append({BatchLineKind::Skipped, shown, reason, shown});
}

void ShowAsMessageBoxes(const QList<BatchReportLine>& lines) {
    for (const BatchReportLine& line : lines) {
        switch (line.kind) {
            case BatchLineKind::Warning:
                showMessage(MessageKind::Warning, line.message, line.detail);
                break;
            case BatchLineKind::Error:
                showMessage(MessageKind::Error, line.message, line.detail);
                break;
            case BatchLineKind::Failure:
                showApplicationError(line.message, line.detail);
                break;
            case BatchLineKind::Skipped:
                break;
        }
    }
}

}  // namespace kelmo
