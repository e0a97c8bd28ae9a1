#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <vector>

#include "core/settings/PatchSettings.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kelmo {

class WindowStateIni;

// The settings dialog. Its widgets hold the patch settings: there is no copy of them
// anywhere, and LiveDialogSettings reads the widgets at the moment the patcher asks, so a
// change reaches the next file patched before OK is pressed, and even while the dialog is
// hidden. The dialog is modeless; the program creates it once, hidden, and keeps it until the
// end. Each widget's object name is its key in the settings file.
//
// A field whose text cannot be written (not a code, a bit count or a list of codes; see
// core/settings/CodeRules.h) is marked at once: its "invalid" property is true, its
// background turns red and its tooltip says why. OK refuses to store while one is marked.
// Closing the dialog by its title bar or with Esc is Cancel.
class SettingsDialog : public QDialog {
    Q_OBJECT

public:
    explicit SettingsDialog(QWidget* parent = nullptr);
    ~SettingsDialog() override;

    struct Widgets {
        // Right-hand group, "DivX/Other MPEG4".
        QGroupBox* divxGroup = nullptr;           // "DivXGroup"
        QLabel* mpeg4HandlerLabel = nullptr;      // "Label4", "Description Code"
        QLabel* mpeg4CompressionLabel = nullptr;  // "Label5", "Used Code"
        QComboBox* mpeg4Handler = nullptr;        // "DescCode2"
        QCheckBox* divx3ToMsMpeg4 = nullptr;      // "ForceMSMP4"
        QComboBox* mpeg4Compression = nullptr;    // "UsedCode2"
        QLabel* mpeg4AlsoLabel = nullptr;         // "Label7", "Further Codes"
        QLineEdit* mpeg4Also = nullptr;           // "AlsoCode2"

        // Left-hand group, "XviD".
        QGroupBox* xvidGroup = nullptr;          // "XviDGroup"
        QLabel* bitsLabel = nullptr;             // "Label1", "bits" after the bit count
        QLabel* xvidHandlerLabel = nullptr;      // "Label2", "Description Code"
        QLabel* xvidCompressionLabel = nullptr;  // "Label3", "Used Code"
        QCheckBox* xvidSetsBitCount = nullptr;   // "ChangeVideoSample"
        QComboBox* xvidBitCount = nullptr;       // "VideoSample"
        QComboBox* xvidHandler = nullptr;        // "DescCode1"
        QComboBox* xvidCompression = nullptr;    // "UsedCode1"
        QLabel* xvidAlsoLabel = nullptr;         // "Label6", "Further Codes"
        QLineEdit* xvidAlso = nullptr;           // "AlsoCode1"

        // Bottom group, "MP4/MOV".
        QGroupBox* mp4Group = nullptr;         // "Mp4Group"
        QCheckBox* mp4AppleLabels = nullptr;   // "Mp4AppleLabels"

        QPushButton* okButton = nullptr;      // "SetupOK"
        QPushButton* cancelButton = nullptr;  // "SetupCancel"
    };
    Widgets ui;

    // The window the dialog goes beside when it has no stored place, or one over that window
    // (the main window); none: the stored place or the screen's corner.
    QPointer<QWidget> besideWindow;

    // Stores the dialog's position and its ten setting widgets in the user's section.
    // A child of the dialog.
    WindowStateIni* windowStateIni = nullptr;

    // Stores position and values, then hides. While a field is marked, a warning names each
    // marked field and why, nothing is stored and the dialog stays. A failed store throws
    // and the dialog stays.
    void storeAndHide();
    // Restores the stored values (the design values where nothing is stored), leaving the
    // dialog where it is, then hides.
    void restoreAndHide();

    // The Cancel button's work, for the title-bar close and Esc alike.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // A field whose text is checked, with the tooltip it has while its text is valid.
    struct CheckedField {
        QWidget* widget;
        PatchSetting setting;
        QString hint;
    };
    QString textOf(const CheckedField& field) const;
    void check(const CheckedField& field);
    void resetToDesignValues();

    std::vector<CheckedField> checkedFields_;
};

}  // namespace kelmo
