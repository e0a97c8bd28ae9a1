#include "gui/DialogPatchSettings.h"

#include <QCheckBox>
#include <QComboBox>

#include "gui/SettingsDialog.h"

namespace kelmo {
namespace {

// The text as typed or chosen, not trimmed and not upper-cased.
std::string textOf(const QComboBox* combo) {
    return combo->currentText().toStdString();
}

}  // namespace

std::string DialogPatchSettings::DescCode1() const {
    return textOf(dialog_.ui.descCode1);
}
std::string DialogPatchSettings::UsedCode1() const {
    return textOf(dialog_.ui.usedCode1);
}
bool DialogPatchSettings::ChangeVideoSample() const {
    return dialog_.ui.changeVideoSample->isChecked();
}
std::string DialogPatchSettings::VideoSample() const {
    return textOf(dialog_.ui.videoSample);
}
std::string DialogPatchSettings::DescCode2() const {
    return textOf(dialog_.ui.descCode2);
}
std::string DialogPatchSettings::UsedCode2() const {
    return textOf(dialog_.ui.usedCode2);
}
bool DialogPatchSettings::ForceMSMP4() const {
    return dialog_.ui.forceMSMP4->isChecked();
}

}  // namespace kelmo
