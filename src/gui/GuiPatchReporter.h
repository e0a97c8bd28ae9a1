#pragma once

#include "core/AviPatcher.h"

namespace kelmo {

// Shows the patcher's reports as message boxes, the file's path as the detail text.
class GuiPatchReporter final : public PatchReporter {
public:
    void warning(const std::string& message, const std::string& path) override;
    void error(const std::string& message, const std::string& path) override;
};

}  // namespace kelmo
