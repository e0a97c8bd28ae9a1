#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace kelmo {

class WindowStateIni;

// The settings dialog. Its widgets hold the patch settings: there is no copy of them
// anywhere, and LiveDialogSettings reads the widgets at the moment the patcher asks, so a
// change reaches the next file patched before OK is pressed, and even while the dialog is
// hidden after a title-bar close. The dialog is modeless; the program creates it once,
// hidden, and keeps it until the end. Each widget's object name is its key in the settings
// file.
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

        // Left-hand group, "XviD".
        QGroupBox* xvidGroup = nullptr;          // "XviDGroup"
        QLabel* bitsLabel = nullptr;             // "Label1", "bits" after the bit count
        QLabel* xvidHandlerLabel = nullptr;      // "Label2", "Description Code"
        QLabel* xvidCompressionLabel = nullptr;  // "Label3", "Used Code"
        QCheckBox* xvidSetsBitCount = nullptr;   // "ChangeVideoSample"
        QComboBox* xvidBitCount = nullptr;       // "VideoSample"
        QComboBox* xvidHandler = nullptr;        // "DescCode1"
        QComboBox* xvidCompression = nullptr;    // "UsedCode1"

        QPushButton* okButton = nullptr;      // "SetupOK"
        QPushButton* cancelButton = nullptr;  // "SetupCancel"
    };
    Widgets ui;

    // Stores the dialog's position and its seven setting widgets in the user's section.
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
