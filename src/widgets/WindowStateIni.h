#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace kelmo {

class IniFile;

// The kinds of widget whose values WindowStateIni stores; member n is bit n of WidgetKinds.
// RadioGroup and HotKey select no Qt widget: their bits have no effect, and such widgets are
// walked like any other container.
enum class WidgetKind : quint8 {
    Edit,         // QLineEdit, QPlainTextEdit, QTextEdit: the text
    CheckBox,     // QCheckBox: "1" ticked, "0" not (a partly ticked box counts as not)
    RadioButton,  // QRadioButton: as a check box
    RadioGroup,
    ListBox,   // QListWidget, QListView: the selected row, -1 for none
    ComboBox,  // QComboBox: as core/settings/StoredComboBox.h stores it
    Color,     // no colour widget in this program
    HotKey,
};
using WidgetKinds = quint8;  // bit n = member n; all eight = 0xFF
constexpr WidgetKinds bitOf(WidgetKind kind) {
    return static_cast<WidgetKinds>(1u << static_cast<unsigned>(kind));
}

// Which way a walk over the widgets goes.
enum class Transfer {
    Store,    // widget values into the file
    Restore,  // file values into the widgets
};

// Remembers where its window (its QObject parent) stood and what the window's widgets held,
// in a section of the program's INI file, `<config>/<saveFolder>/<executable name>.ini`.
//
// Keys: the window's objectName followed by "Top", "Left", "height", "width" for its place
// (a place off every screen is pulled onto the nearest one as it is loaded),
// and each handled widget's objectName alone. Widgets without a name (or with one of Qt's
// internal "qt_" names) have no key and are only walked through. A widget's tag is its
// dynamic property "Tag" (an int, 0 when absent).
//
// save and load report a failure in a plain message box ("Can not save to IniFile",
// "Can not load from IniFile") and then rethrow it unchanged, so the caller's remaining
// steps do not run. Each key is written to disk as it is stored: after a failed save the
// keys stored before the failing one are in the file, later ones are not.
class WindowStateIni : public QObject {
    Q_OBJECT

public:
    // A child of `window`, which is the window whose state is kept.
    explicit WindowStateIni(QWidget* window);

    // Settings only tests change, and kinds that select no widget, stay: the store offers all.
    QString section;  // empty: the executable's file name, set by the next save or load
    WidgetKinds storedKinds = 0xFF;
    bool keepWindowPosition = false;
    bool keepWindowSize = false;  // only together with keepWindowPosition
    bool filterByTag = false;
    qint32 enabledTag = 0;
    QString saveFolder;
    // Whether the window's position is stored at all: not where the platform can neither put
    // a window where asked nor say where it stands (PlatformPlacesWindows). There a save
    // leaves the stored position as it was, for the next start on a platform that can.
    bool platformPlacesWindows;

    void save();
    void load();
    // Fills an empty section and resolves the file's path; creates the folder
    // <config>/<saveFolder> and every missing folder above it (mode 0700).
    void makeIniPath();
    // The recursive widget walk over `container`'s children.
    // Outside save/load it uses the file at iniPath() for this one call.
    void processWidgets(QWidget* container, Transfer transfer);

    // Whether the last load found the window's position in the file (both "Top" and "Left").
    bool positionLoaded() const { return positionLoaded_; }

    // The path resolved by the last makeIniPath; empty when the per-user config folder is
    // unknown (then saving fails).
    QString iniPath() const { return iniPath_; }

private:
    QWidget* keptWindow() const;
    void walk(QWidget* container, Transfer transfer);
    void storeOrRestore(QWidget* widget, WidgetKind kind, Transfer transfer);
    void saveWindow();
    void loadWindow();
    // The path shown in the failure text when there is no path to write to.
    QString unknownLocationPath() const;

    QString iniPath_;
    bool positionLoaded_ = false;
    IniFile* activeFile_ = nullptr;  // only during one save, load or walk
};

// Both windows of the program keep their position, not their size, in the logon user's
// section of the program's settings file, and store every kind of widget they have.
void ConfigureProgramWindowIni(WindowStateIni& ini);

}  // namespace kelmo
