#include "gui/LiveDialogSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "gui/SettingsDialog.h"

namespace kelmo {
namespace {

// The text as typed or chosen, not trimmed and not upper-cased.
std::string textOf(const QComboBox* combo) {
    return combo->currentText().toStdString();
}

}  // namespace

std::string LiveDialogSettings::xvidHandler() const {
    return textOf(dialog_.ui.xvidHandler);
}
std::string LiveDialogSettings::xvidCompression() const {
    return textOf(dialog_.ui.xvidCompression);
}
bool LiveDialogSettings::xvidSetsBitCount() const {
    return dialog_.ui.xvidSetsBitCount->isChecked();
}
std::string LiveDialogSettings::xvidBitCount() const {
    return textOf(dialog_.ui.xvidBitCount);
}
std::string LiveDialogSettings::mpeg4Handler() const {
    return textOf(dialog_.ui.mpeg4Handler);
}
std::string LiveDialogSettings::mpeg4Compression() const {
    return textOf(dialog_.ui.mpeg4Compression);
}
bool LiveDialogSettings::divx3ToMsMpeg4() const {
    return dialog_.ui.divx3ToMsMpeg4->isChecked();
}
bool LiveDialogSettings::mp4AppleLabels() const {
    return dialog_.ui.mp4AppleLabels->isChecked();
}

std::string LiveDialogSettings::xvidAlso() const {
    return dialog_.ui.xvidAlso->text().toStdString();
}
std::string LiveDialogSettings::mpeg4Also() const {
    return dialog_.ui.mpeg4Also->text().toStdString();
}

}  // namespace kelmo
