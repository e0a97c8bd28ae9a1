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

std::string DialogPatchSettings::xvidHandler() const {
    return textOf(dialog_.ui.xvidHandler);
}
std::string DialogPatchSettings::xvidCompression() const {
    return textOf(dialog_.ui.xvidCompression);
}
bool DialogPatchSettings::xvidSetsBitCount() const {
    return dialog_.ui.xvidSetsBitCount->isChecked();
}
std::string DialogPatchSettings::xvidBitCount() const {
    return textOf(dialog_.ui.xvidBitCount);
}
std::string DialogPatchSettings::mpeg4Handler() const {
    return textOf(dialog_.ui.mpeg4Handler);
}
std::string DialogPatchSettings::mpeg4Compression() const {
    return textOf(dialog_.ui.mpeg4Compression);
}
bool DialogPatchSettings::divx3ToMsMpeg4() const {
    return dialog_.ui.divx3ToMsMpeg4->isChecked();
}

}  // namespace kelmo
