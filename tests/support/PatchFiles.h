#pragma once

// The patcher one file at a time and a list at once, without the window or kelmo-cli: what
// the tests drive the core with.

#include <string>
#include <vector>

#include "core/journal/Journal.h"
#include "core/patch/BatchPatcher.h"
#include "core/patch/Patcher.h"
#include "core/settings/PatchSettings.h"
#include "core/system/Paths.h"

namespace kelmo {

// Patches one file in place by a plan made from `settings` for it alone, without a journal:
// everything reported of it goes to `reporter`; a read, write or settings failure is thrown
// (FileError, SettingError), nothing written before it.
inline PatchResult PatchAviFile(const std::string& path, const PatchSettings& settings,
                                PatchReporter& reporter, PatchMode mode = PatchMode::Write) {
    PreparedPatch prepared = PreparePatch(path, PatchPlan(settings), reporter, mode);
    if (prepared.write) {
        prepared.write->apply();
        prepared.write->close();
    }
    return prepared.result;
}

// Patches, in list order, every path with the ".avi" extension (or an MP4 one) and skips the
// others, as a drop does, as one batch journaled in `journal` (when given). Each outcome's reports
// go to `reporter`, a failure through PatchReporter::failed. Returns the outcome of every file
// patched or refused, in order.
inline std::vector<FileOutcome> PatchAviFiles(const std::vector<std::string>& files,
                                              const PatchSettings& settings,
                                              PatchReporter& reporter,
                                              const Journal* journal = nullptr) {
    std::vector<FileOutcome> outcomes;
    BatchPatcher batch(
        PatchPlan(settings), PatchMode::Write, journal, [&](const FileOutcome& outcome) {
            for (const FileReport& report : outcome.reports) {
                switch (report.kind) {
                    case FileReport::Kind::Warning:
                        reporter.warning(report.message, outcome.path, report.reason);
                        break;
                    case FileReport::Kind::Error:
                        reporter.error(report.message, outcome.path, report.reason);
                        break;
                    case FileReport::Kind::Failed:
                        reporter.failed(Error(report.message, outcome.path + "\n" + report.reason),
                                        outcome.path);
                        break;
                }
            }
            outcomes.push_back(outcome);
        });
    for (const std::string& file : files) {
        if (HasAviExtension(file) || HasMp4Extension(file)) {
            batch.add(file);
        }
    }
    batch.finish();
    return outcomes;
}

}  // namespace kelmo
