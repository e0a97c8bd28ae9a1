#pragma once

#include <QDialog>

#include "patcher/PatchSettings.h"
#include "settings/AutoIni.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

// The settings dialog. Its controls are the patch settings: there is no copy of them
// anywhere, and every getter of PatchSettings reads the control at the moment it is called,
// so a change reaches the next file patched before OK is pressed, and even while the dialog
// is hidden after a title-bar close. The dialog is modeless; the program creates it once,
// hidden, and keeps it until the end.
class TSetupForm : public QDialog, public kelmo::PatchSettings {
    Q_OBJECT

public:
    explicit TSetupForm(QWidget* parent = nullptr);
    ~TSetupForm() override;

    // The controls, by the names the INI keys use. They sit in a struct of their own
    // because the PatchSettings getters take the setting names.
    struct Controls {
        // Right-hand group, "DivX/Other MPEG4".
        QGroupBox* DivXGroup = nullptr;
        QLabel* Label4 = nullptr;
        QLabel* Label5 = nullptr;
        QComboBox* DescCode2 = nullptr;
        QCheckBox* ForceMSMP4 = nullptr;
        QComboBox* UsedCode2 = nullptr;

        // Left-hand group, "XviD".
        QGroupBox* XviDGroup = nullptr;
        QLabel* Label1 = nullptr;
        QLabel* Label2 = nullptr;
        QLabel* Label3 = nullptr;
        QCheckBox* ChangeVideoSample = nullptr;
        QComboBox* VideoSample = nullptr;
        QComboBox* DescCode1 = nullptr;
        QComboBox* UsedCode1 = nullptr;

        QPushButton* SetupOK = nullptr;
        QPushButton* SetupCancel = nullptr;
    };
    Controls ui;

    // Stores the dialog's position and its seven setting controls in the user's section.
    // A child of the dialog.
    kelmo::TAutoIni* AutoIni = nullptr;

    // Moves to the top-left corner, names the section after the logon user and loads.
    void FormCreate();
    // Runs each time the dialog goes from hidden to shown: the stored values come back.
    void FormShow();
    // Stores position and values, then hides. A failed store throws and the dialog stays.
    void SetupOKClick();
    // Restores the stored values, leaving the dialog where it is, then hides.
    void SetupCancelClick();

    // kelmo::PatchSettings: the live state of the controls.
    std::string DescCode1() const override;
    std::string UsedCode1() const override;
    bool ChangeVideoSample() const override;
    std::string VideoSample() const override;
    std::string DescCode2() const override;
    std::string UsedCode2() const override;
    bool ForceMSMP4() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
