#pragma once

#include "core/settings/PatchSettings.h"

namespace kelmo {

class SettingsDialog;

// The patch settings as the settings dialog's controls hold them at the moment each getter
// is called: the patcher asks for a value only in the branch that uses it, so a change in
// the dialog reaches the next file patched, before OK is pressed.
class DialogPatchSettings final : public PatchSettings {
public:
    explicit DialogPatchSettings(const SettingsDialog& dialog) : dialog_(dialog) {}

    std::string DescCode1() const override;
    std::string UsedCode1() const override;
    bool ChangeVideoSample() const override;
    std::string VideoSample() const override;
    std::string DescCode2() const override;
    std::string UsedCode2() const override;
    bool ForceMSMP4() const override;

private:
    const SettingsDialog& dialog_;
};

}  // namespace kelmo
