#pragma once

#include "core/patch/AviPatcher.h"
#include "widgets/BatchReport.h"

namespace kelmo {

// Collects the patcher's reports of a batch as the lines of its report, with the texts the
// message boxes would show: the message, and the path with the reason under it.
class ReportCollector final : public PatchReporter {
public:
    void warning(const std::string& message, const std::string& path,
                 const std::string& reason) override;
    void error(const std::string& message, const std::string& path,
               const std::string& reason) override;
    void failed(const Error& failure, const std::string& path) override;
    // A file the batch did not look at, and why (one text shared by many lines costs once).
    void skipped(const std::string& path, const QString& reason);

    QList<BatchReportLine>& lines() { return lines_; }

private:
    QList<BatchReportLine> lines_;
};

// Shows the lines of a one-file batch as that file's message boxes, one after another, as a
// drop of one file always has; a skipped file has no box.
void ShowAsMessageBoxes(const QList<BatchReportLine>& lines);

}  // namespace kelmo
