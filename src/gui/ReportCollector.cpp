/*
 * Gathers a patch run's reports by file path and shows a result row's messages as boxes. The
 * reporting overrides all go through keep(), which appends to kept_; takeFor() then takes one
 * path's entries out, so it finds only what was reported before the call.
 */
#include "gui/ReportCollector.h"

#include <algorithm>

#include "core/Errors.h"
#include "widgets/MessageBoxes.h"
#include "widgets/PathText.h"

namespace kelmo {

void ReportCollector::keep(MessageKind kind, const std::string& message, const std::string& path,
                           const std::string& reason) {
    kept_.push_back(
        {path, {kind, QString::fromStdString(message), QString::fromStdString(reason)}});
}

void ReportCollector::warning(const std::string& message, const std::string& path,
                              const std::string& reason) {
    keep(MessageKind::Warning, message, path, reason);
}

void ReportCollector::error(const std::string& message, const std::string& path,
                            const std::string& reason) {
    keep(MessageKind::Error, message, path, reason);
}

void ReportCollector::failed(const Error& failure, const std::string& path) {
    // The Application kind is what later sends this message to showApplicationError() in
    // ShowAsMessageBoxes().
    keep(MessageKind::Application, failure.what(), path, FailureReason(failure, path));
}

QList<FileMessage> ReportCollector::takeFor(const std::string& path) {
    QList<FileMessage> taken;
    // The predicate also collects: each match is copied out before it is erased. With entries for
    // a, b, a, asking for a returns two messages and leaves b; asking again returns an empty list.
    std::erase_if(kept_, [&](const Kept& kept) {
        if (kept.path != path) {
            return false;
        }
        taken.append(kept.message);
        return true;
    });
    return taken;
}

void ShowAsMessageBoxes(const ResultRow& row) {
    for (const FileMessage& message : row.messages) {
        // The secondary text of a box: the path, and under it the reason when there is one.
        QString detail = PathText(row.path);
        if (!message.reason.isEmpty()) {
            detail += u'\n' + message.reason;
        }
        if (message.kind == MessageKind::Application) {
            showApplicationError(message.message, detail);
        } else {
            showMessage(message.kind, message.message, detail);
        }
    }
}

}  // namespace kelmo
