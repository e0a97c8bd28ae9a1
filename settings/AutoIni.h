#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace kelmo {

class IniFile;

// The kinds of control whose values TAutoIni stores; member n is bit n of TCheckControls.
// ccRadioGroup and ccHotKey select no control of this program's toolkit: their bits have no
// effect, and such widgets are walked like any other container.
enum TCheckControl {
    ccEdit,         // QLineEdit, QPlainTextEdit, QTextEdit: the text
    ccCheckBox,     // QCheckBox: "1" ticked, "0" not (a partly ticked box counts as not)
    ccRadioButton,  // QRadioButton: as a check box
    ccRadioGroup,
    ccListBox,   // QListWidget, QListView: the selected row, -1 for none
    ccComboBox,  // QComboBox: the item index, -1 for none; a typed text under "<name>Text"
    ccColor,     // no colour widget in this program
    ccHotKey,
};
using TCheckControls = quint8;  // bit n = member n; all eight = 0xFF

// Remembers where its owner window stood and what the owner's controls held, in a section
// of the program's INI file, `<config>/<MySaveFolder>/<executable name>.ini`.
//
// Keys: the owner's objectName followed by "Top", "Left", "height", "width" for the window,
// and each handled control's objectName alone. Widgets without a name (or with one of Qt's
// internal "qt_" names) have no key and are only walked through. A widget's tag is its
// dynamic property "Tag" (an int, 0 when absent).
//
// SaveIni and LoadIni report a failure in a plain message box ("Can not save to IniFile",
// "Can not load from IniFile") and then rethrow it unchanged, so the caller's remaining
// steps do not run. Each key is written to disk as it is stored: after a failed save the
// keys stored before the failing one are in the file, later ones are not.
class TAutoIni : public QObject {
    Q_OBJECT

public:
    // A child of `owner`, which is the window whose state is kept.
    explicit TAutoIni(QWidget* owner);

    QString Section;  // empty: the executable's file name, set by the next save or load
    QString AIniFileName;
    TCheckControls CheckControls = 0xFF;
    bool CheckWinState = false;
    bool CheckWinSize = false;  // only together with CheckWinState
    bool CheckTag = false;
    qint32 EnableTag = 0;
    bool MakeIniWinDir = false;
    bool MakeIniAppDataDir = false;
    QString MySaveFolder;

    void SaveIni();
    void LoadIni();
    // Fills an empty Section and resolves the file's path; creates the folder
    // <config>/<MySaveFolder> (one level) when it is missing.
    void MakeIniPath();
    // The recursive control walk over `container`'s children: mode 0 stores, 1 restores.
    // Outside SaveIni/LoadIni it uses the file at iniPath() for this one call.
    void ProcessControls(QWidget* container, quint8 mode);

    // The path resolved by the last MakeIniPath; empty when the per-user config folder is
    // unknown (then saving fails).
    QString iniPath() const { return FIniPath; }

private:
    QWidget* owner() const;
    void walk(QWidget* container, quint8 mode);
    void storeOrRestore(QWidget* control, TCheckControl kind, quint8 mode);
    void saveWindow();
    void loadWindow();
    // The path shown in the failure text when there is no path to write to.
    QString unknownLocationPath() const;

    QString FIniPath;
    IniFile* FIniFile = nullptr;  // only during one save, load or walk
};

// Both windows of the program keep their position, not their size, per user in the
// Brindlecraft folder, and store every kind of control they have.
void ConfigureProgramWindowIni(TAutoIni& ini);

}  // namespace kelmo
