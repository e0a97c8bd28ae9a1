#pragma once

#include "core/AviPatcher.h"

namespace kelmo {

// Shows the patcher's reports as message boxes: the file's path, and under it the reason,
// as the detail text. A failure shows in the application's error box, as any failure that
// reaches the event loop does.
class GuiPatchReporter final : public PatchReporter {
public:
    void warning(const std::string& message, const std::string& path,
                 const std::string& reason) override;
    void error(const std::string& message, const std::string& path,
               const std::string& reason) override;
    void failed(const Error& failure, const std::string& path) override;
};

}  // namespace kelmo
