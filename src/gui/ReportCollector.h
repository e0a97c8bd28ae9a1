#pragma once

#include <QList>
#include <string>
#include <vector>

#include "core/patch/Patcher.h"
#include "gui/results/BatchReport.h"

namespace kelmo {

// Collects the undo's reports as the messages of its files' rows, with the texts their
// message boxes would show: the message, and the reason that goes under the path.
class ReportCollector final : public PatchReporter {
public:
    void warning(const std::string& message, const std::string& path,
                 const std::string& reason) override;
    void error(const std::string& message, const std::string& path,
               const std::string& reason) override;
    void failed(const Error& failure, const std::string& path) override;

    // The messages reported for `path`, oldest first: an undo names each file once.
    QList<FileMessage> takeFor(const std::string& path);

private:
    struct Kept {
        std::string path;
        FileMessage message;
    };
    void keep(MessageKind kind, const std::string& message, const std::string& path,
              const std::string& reason);

    std::vector<Kept> kept_;
};

// Shows the messages of a one-file batch as that file's boxes, one after another, as a drop
// of one file always has.
void ShowAsMessageBoxes(const ResultRow& row);

}  // namespace kelmo
