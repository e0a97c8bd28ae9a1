#pragma once

#include <QList>
#include <string>
#include <vector>

#include "core/patch/AviPatcher.h"
#include "widgets/BatchReport.h"

namespace kelmo {

// Collects the patcher's or the undo's reports of a batch as the messages of its files'
// rows, with the texts their message boxes would show: the message, and the reason that
// goes under the path.
class ReportCollector final : public PatchReporter {
public:
    void warning(const std::string& message, const std::string& path,
                 const std::string& reason) override;
    void error(const std::string& message, const std::string& path,
               const std::string& reason) override;
    void failed(const Error& failure, const std::string& path) override;

    // The file whose outcome comes next (the index of its BatchPatcher::add in the batch):
    // what is reported meanwhile is its. -1 when no batch is under way.
    void setFile(int index) { file_ = index; }
    // The messages of the file added as `index`, taken when its outcome comes. What the
    // patcher reports of a file comes just before its outcome; a failed write whose failure
    // was kept under no file (`writeFailed` true and none taken) is the last one kept.
    QList<FileMessage> take(int index, bool writeFailed);
    // The messages reported for `path`, oldest first: an undo names each file once.
    QList<FileMessage> takeFor(const std::string& path);

private:
    struct Kept {
        int file;
        std::string path;
        FileMessage message;
    };
    void keep(MessageKind kind, const std::string& message, const std::string& path,
              const std::string& reason);

    std::vector<Kept> kept_;
    int file_ = -1;
};

// Shows the messages of a one-file batch as that file's boxes, one after another, as a drop
// of one file always has.
void ShowAsMessageBoxes(const ResultRow& row);

}  // namespace kelmo
