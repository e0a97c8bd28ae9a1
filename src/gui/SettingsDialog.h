#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace kelmo {

class WindowStateIni;

// The settings dialog. Its controls hold the patch settings: there is no copy of them
// anywhere, and LiveDialogSettings reads the controls at the moment the patcher asks, so a
// change reaches the next file patched before OK is pressed, and even while the dialog is
// hidden after a title-bar close. The dialog is modeless; the program creates it once,
// hidden, and keeps it until the end. Each control's object name is its key in the settings
// file.
class SettingsDialog : public QDialog {
    Q_OBJECT

public:
    explicit SettingsDialog(QWidget* parent = nullptr);
    ~SettingsDialog() override;

    struct Controls {
        // Right-hand group, "DivX/Other MPEG4".
        QGroupBox* divxGroup = nullptr;         // "DivXGroup"
        QLabel* label4 = nullptr;               // "Label4"
        QLabel* label5 = nullptr;               // "Label5"
        QComboBox* mpeg4Handler = nullptr;      // "DescCode2"
        QCheckBox* divx3ToMsMpeg4 = nullptr;    // "ForceMSMP4"
        QComboBox* mpeg4Compression = nullptr;  // "UsedCode2"

        // Left-hand group, "XviD".
        QGroupBox* xvidGroup = nullptr;         // "XviDGroup"
        QLabel* label1 = nullptr;               // "Label1"
        QLabel* label2 = nullptr;               // "Label2"
        QLabel* label3 = nullptr;               // "Label3"
        QCheckBox* xvidSetsBitCount = nullptr;  // "ChangeVideoSample"
        QComboBox* xvidBitCount = nullptr;      // "VideoSample"
        QComboBox* xvidHandler = nullptr;       // "DescCode1"
        QComboBox* xvidCompression = nullptr;   // "UsedCode1"

        QPushButton* okButton = nullptr;      // "SetupOK"
        QPushButton* cancelButton = nullptr;  // "SetupCancel"
    };
    Controls ui;

    // Stores the dialog's position and its seven setting controls in the user's section.
    // A child of the dialog.
    WindowStateIni* windowStateIni = nullptr;

    // Stores position and values, then hides. A failed store throws and the dialog stays.
    void storeAndHide();
    // Restores the stored values, leaving the dialog where it is, then hides.
    void restoreAndHide();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace kelmo
