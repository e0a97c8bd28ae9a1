#pragma once

#include "core/settings/PatchSettings.h"

namespace kelmo {

class SettingsDialog;

// The patch settings as the settings dialog's widgets hold them at the moment each getter
// is called: the patcher asks for a value only in the branch that uses it, so a change in
// the dialog reaches the next file patched, before OK is pressed.
class LiveDialogSettings final : public PatchSettings {
public:
    explicit LiveDialogSettings(const SettingsDialog& dialog) : dialog_(dialog) {}

    std::string xvidHandler() const override;
    std::string xvidCompression() const override;
    bool xvidSetsBitCount() const override;
    std::string xvidBitCount() const override;
    std::string mpeg4Handler() const override;
    std::string mpeg4Compression() const override;
    bool divx3ToMsMpeg4() const override;
    bool mp4AppleLabels() const override;
    std::string xvidAlso() const override;
    std::string mpeg4Also() const override;

private:
    const SettingsDialog& dialog_;
};

}  // namespace kelmo
