#include "AutoIni.h"

#include <sys/stat.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTextEdit>
#include <QWidget>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/MessageBoxes.h"
#include "settings/IniFile.h"
#include "settings/IniLocation.h"

namespace kelmo {
namespace {

std::string utf8(const QString& s) {
    return s.toStdString();
}
QString fromUtf8(const std::string& s) {
    return QString::fromStdString(s);
}

// Makes `slot` point at `file` for one scope and puts the previous value back.
class ActiveFile {
public:
    ActiveFile(IniFile*& slot, IniFile* file) : slot_(slot), previous_(slot) { slot_ = file; }
    ~ActiveFile() { slot_ = previous_; }
    ActiveFile(const ActiveFile&) = delete;
    ActiveFile& operator=(const ActiveFile&) = delete;

private:
    IniFile*& slot_;
    IniFile* previous_;
};

// A profile value is one line: a multi-line text keeps its first line, which is also all that
// the format would give back.
QString singleLine(const QString& text) {
    qsizetype end = text.size();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\n' || c == u'\r' || c == QChar(u'\0')) {
            end = i;
            break;
        }
    }
    return text.left(end);
}

int tagOf(const QWidget* w) {
    const QVariant tag = w->property("Tag");
    return tag.isValid() ? tag.toInt() : 0;
}

// Widgets without a name, and Qt's own parts of composite widgets, have no key.
bool hasKey(const QWidget* w) {
    const QString name = w->objectName();
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

bool hasChildWidgets(const QWidget* w) {
    for (const QObject* child : w->children()) {
        const auto* cw = qobject_cast<const QWidget*>(child);
        if (cw != nullptr && !cw->isWindow()) {
            return true;
        }
    }
    return false;
}

// The index a combo box reports: the item whose text the box shows, -1 when the text is none
// of its items (typed by the user, or cleared). Qt keeps the last chosen index while the user
// types, so the shown text decides.
int comboIndex(const QComboBox* box) {
    const QString text = box->currentText();
    const int current = box->currentIndex();
    if (current >= 0 && box->itemText(current) == text) {
        return current;
    }
    if (!box->isEditable()) {
        return current;
    }
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemText(i) == text) {
            return i;
        }
    }
    return -1;
}

// -1, and any index outside the list, clears the selection and the text.
void selectComboIndex(QComboBox* box, int index) {
    if (index < 0 || index >= box->count()) {
        index = -1;
    }
    box->setCurrentIndex(index);
    if (box->isEditable()) {
        box->setEditText(index >= 0 ? box->itemText(index) : QString());
    }
}

bool allowsSeveral(const QListView* view) {
    const auto mode = view->selectionMode();
    return mode == QAbstractItemView::MultiSelection ||
           mode == QAbstractItemView::ExtendedSelection ||
           mode == QAbstractItemView::ContiguousSelection;
}

// The selected row, or the current (caret) row when several may be selected; -1 for none.
int listIndex(const QListView* view) {
    const QItemSelectionModel* selection = view->selectionModel();
    if (view->model() == nullptr || selection == nullptr) {
        return -1;
    }
    if (allowsSeveral(view)) {
        const QModelIndex current = selection->currentIndex();
        return current.isValid() && current.parent() == view->rootIndex() ? current.row() : -1;
    }
    for (const QModelIndex& index : selection->selectedIndexes()) {
        if (index.parent() == view->rootIndex()) {
            return index.row();
        }
    }
    return -1;
}

void selectListIndex(QListView* view, int row) {
    QItemSelectionModel* selection = view->selectionModel();
    if (view->model() == nullptr || selection == nullptr) {
        return;
    }
    const QModelIndex index = view->model()->index(row, view->modelColumn(), view->rootIndex());
    if (allowsSeveral(view)) {
        if (index.isValid()) {
            selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        }
        return;
    }
    if (index.isValid()) {
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    } else {
        selection->clearSelection();
    }
}

void setButtonChecked(QAbstractButton* button, bool checked) {
    if (checked || !button->isChecked()) {
        button->setChecked(checked);
        return;
    }
    // An exclusive radio button refuses to be cleared directly; a stored "0" clears it.
    QButtonGroup* group = button->group();
    const bool groupExclusive = group != nullptr && group->exclusive();
    const bool autoExclusive = button->autoExclusive();
    if (groupExclusive) {
        group->setExclusive(false);
    }
    button->setAutoExclusive(false);
    button->setChecked(false);
    button->setAutoExclusive(autoExclusive);
    if (groupExclusive) {
        group->setExclusive(true);
    }
}

std::optional<TCheckControl> kindOf(const QWidget* w, TCheckControls selected) {
    const auto has = [selected](TCheckControl kind) { return (selected >> kind) & 1u; };
    if (has(ccEdit) && (qobject_cast<const QLineEdit*>(w) != nullptr ||
                        qobject_cast<const QPlainTextEdit*>(w) != nullptr ||
                        qobject_cast<const QTextEdit*>(w) != nullptr)) {
        return ccEdit;
    }
    if (has(ccCheckBox) && qobject_cast<const QCheckBox*>(w) != nullptr) {
        return ccCheckBox;
    }
    if (has(ccRadioButton) && qobject_cast<const QRadioButton*>(w) != nullptr) {
        return ccRadioButton;
    }
    if (has(ccListBox) && qobject_cast<const QListView*>(w) != nullptr) {
        return ccListBox;
    }
    if (has(ccComboBox) && qobject_cast<const QComboBox*>(w) != nullptr) {
        return ccComboBox;
    }
    return std::nullopt;
}

}  // namespace

TAutoIni::TAutoIni(QWidget* owner) : QObject(owner) {}

QWidget* TAutoIni::owner() const {
    auto* w = qobject_cast<QWidget*>(parent());
    if (w == nullptr) {
        throw std::logic_error("TAutoIni has no owner window");
    }
    return w;
}

QString TAutoIni::unknownLocationPath() const {
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    return MySaveFolder + u'/' + fromUtf8(ReplaceExtension(utf8(exe.fileName()), ".ini"));
}

void TAutoIni::MakeIniPath() {
    const QString exePath = QCoreApplication::applicationFilePath();
    const QFileInfo exe(exePath);
    if (Section.isEmpty()) {
        Section = exe.fileName();
    }

    // Beside the executable: what the name properties mean on their own.
    if (AIniFileName.isEmpty()) {
        FIniPath = fromUtf8(ReplaceExtension(utf8(exePath), ".ini"));
    } else {
        FIniPath = exe.absolutePath() + u'/' + AIniFileName;
    }
    if (MakeIniWinDir) {
        FIniPath = exe.absolutePath() + u'/' + QFileInfo(FIniPath).fileName();
    }

    // Every system this runs on keeps per-user files in a config folder of the user's own,
    // so that location always applies, whatever MakeIniAppDataDir says.
    const std::string config = UserConfigFolder();
    if (config.empty()) {
        FIniPath.clear();  // nowhere to write; a save reports it
        return;
    }
    std::string folder = config;
    if (!MySaveFolder.isEmpty()) {
        folder += (folder.ends_with('/') ? "" : "/") + utf8(MySaveFolder);
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            // One level only; a folder that cannot be made shows as a failed save later.
            ::mkdir(folder.c_str(), 0777);
        }
    }
    FIniPath = fromUtf8(folder) + (folder.ends_with('/') ? "" : "/") +
               fromUtf8(ReplaceExtension(utf8(exe.fileName()), ".ini"));
}

void TAutoIni::SaveIni() {
    MakeIniPath();
    try {
        if (FIniPath.isEmpty()) {
            throw IniWriteError(utf8(unknownLocationPath()));
        }
        IniFile ini(utf8(FIniPath));
        const ActiveFile active(FIniFile, &ini);
        if (CheckWinState) {
            saveWindow();
        }
        ProcessControls(owner(), 0);
    } catch (...) {
        showPlainMessage(QStringLiteral("Can not save to IniFile"));
        throw;
    }
}

void TAutoIni::LoadIni() {
    MakeIniPath();
    try {
        IniFile ini(utf8(FIniPath));  // an empty path reads as a missing file: the defaults
        const ActiveFile active(FIniFile, &ini);
        if (CheckWinState) {
            loadWindow();
        }
        ProcessControls(owner(), 1);
    } catch (...) {
        showPlainMessage(QStringLiteral("Can not load from IniFile"));
        throw;
    }
}

void TAutoIni::saveWindow() {
    QWidget* form = owner();
    const std::string section = utf8(Section);
    const std::string name = utf8(form->objectName());
    // pos() is the outer (frame) position of a window, the one move() takes back.
    FIniFile->writeInteger(section, name + "Top", form->pos().y());
    FIniFile->writeInteger(section, name + "Left", form->pos().x());
    if (CheckWinSize) {
        const QRect frame = form->frameGeometry();
        FIniFile->writeInteger(section, name + "height", frame.height());
        FIniFile->writeInteger(section, name + "width", frame.width());
    }
}

void TAutoIni::loadWindow() {
    QWidget* form = owner();
    const std::string section = utf8(Section);
    const std::string name = utf8(form->objectName());
    // No stored position means the screen's top-left corner; nothing checks that the position
    // lies on a screen, so a window kept on a monitor left of the main one comes back there.
    const int top = FIniFile->readInteger(section, name + "Top", 0);
    const int left = FIniFile->readInteger(section, name + "Left", 0);
    form->move(left, top);
    if (CheckWinSize) {
        // Stored sizes are outer sizes; resize() takes the inner one.
        const QRect frame = form->frameGeometry();
        const int frameHeight = frame.height() - form->height();
        const int frameWidth = frame.width() - form->width();
        const int height = FIniFile->readInteger(section, name + "height", frame.height());
        const int width = FIniFile->readInteger(section, name + "width", frame.width());
        form->resize(width - frameWidth, height - frameHeight);
    }
}

void TAutoIni::ProcessControls(QWidget* container, quint8 mode) {
    if (container == nullptr) {
        return;
    }
    if (FIniFile != nullptr) {
        walk(container, mode);
        return;
    }
    if (FIniPath.isEmpty()) {
        MakeIniPath();
    }
    if (FIniPath.isEmpty() && mode == 0) {
        throw IniWriteError(utf8(unknownLocationPath()));
    }
    IniFile ini(utf8(FIniPath));
    const ActiveFile active(FIniFile, &ini);
    walk(container, mode);
}

void TAutoIni::walk(QWidget* container, quint8 mode) {
    // The children are taken once, before the first one is handled; restoring a value can
    // run the owner's change handlers, which might remove a widget.
    QList<QPointer<QWidget>> children;
    for (QObject* child : container->children()) {
        if (auto* w = qobject_cast<QWidget*>(child); w != nullptr && !w->isWindow()) {
            children.append(w);
        }
    }
    for (const QPointer<QWidget>& child : children) {
        if (child.isNull()) {
            continue;
        }
        if (const std::optional<TCheckControl> kind = kindOf(child, CheckControls)) {
            if (CheckTag && tagOf(child) != EnableTag) {
                continue;
            }
            if (hasKey(child)) {
                storeOrRestore(child, *kind, mode);
            }
            continue;
        }
        // The tag filter applies to handled controls only: any container is walked into.
        if (hasChildWidgets(child)) {
            walk(child, mode);
        }
    }
}

void TAutoIni::storeOrRestore(QWidget* control, TCheckControl kind, quint8 mode) {
    IniFile& ini = *FIniFile;
    const std::string section = utf8(Section);
    const std::string key = utf8(control->objectName());
    const bool store = mode == 0;

    switch (kind) {
        case ccEdit: {
            if (auto* edit = qobject_cast<QLineEdit*>(control)) {
                if (store) {
                    ini.writeString(section, key, utf8(singleLine(edit->text())));
                } else {
                    edit->setText(fromUtf8(ini.readString(section, key, utf8(edit->text()))));
                }
            } else if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
                if (store) {
                    ini.writeString(section, key, utf8(singleLine(plain->toPlainText())));
                } else if (const auto text = ini.readString(section, key)) {
                    plain->setPlainText(fromUtf8(*text));
                }
            } else if (auto* rich = qobject_cast<QTextEdit*>(control)) {
                if (store) {
                    ini.writeString(section, key, utf8(singleLine(rich->toPlainText())));
                } else if (const auto text = ini.readString(section, key)) {
                    rich->setPlainText(fromUtf8(*text));
                }
            }
            break;
        }
        case ccCheckBox:
        case ccRadioButton: {
            auto* button = qobject_cast<QAbstractButton*>(control);
            // A partly ticked check box counts as not ticked.
            const bool ticked = kind == ccCheckBox
                                    ? static_cast<QCheckBox*>(button)->checkState() == Qt::Checked
                                    : button->isChecked();
            if (store) {
                ini.writeBool(section, key, ticked);
            } else {
                setButtonChecked(button, ini.readBool(section, key, ticked));
            }
            break;
        }
        case ccListBox: {
            auto* view = qobject_cast<QListView*>(control);
            const int current = listIndex(view);
            if (store) {
                ini.writeInteger(section, key, current);
            } else if (const int stored = ini.readInteger(section, key, current);
                       stored != current) {
                selectListIndex(view, stored);
            }
            break;
        }
        case ccComboBox: {
            auto* box = qobject_cast<QComboBox*>(control);
            // A code typed into the box is no item, so its index is -1; the text itself goes
            // under "<name>Text" so that it survives, and leaves once an item is chosen.
            const std::string textKey = key + "Text";
            const int current = comboIndex(box);
            if (store) {
                ini.writeInteger(section, key, current);
                const QString text = singleLine(box->currentText());
                if (current == -1 && !text.isEmpty()) {
                    ini.writeString(section, textKey, utf8(text));
                } else {
                    ini.deleteKey(section, textKey);
                }
                break;
            }
            if (const int stored = ini.readInteger(section, key, current); stored != current) {
                selectComboIndex(box, stored);
            }
            if (comboIndex(box) == -1) {
                if (const auto text = ini.readString(section, textKey); text && !text->empty()) {
                    box->setEditText(fromUtf8(*text));
                }
            }
            break;
        }
        case ccRadioGroup:
        case ccColor:
        case ccHotKey:
            break;
    }
}

void ConfigureProgramWindowIni(TAutoIni& ini) {
    ini.CheckWinState = true;
    ini.CheckWinSize = false;
    ini.CheckTag = false;
    ini.EnableTag = 0;
    ini.MakeIniWinDir = false;
    ini.MakeIniAppDataDir = false;
    ini.MySaveFolder =
        QString::fromUtf8(kSaveFolder.data(), static_cast<qsizetype>(kSaveFolder.size()));
}

}  // namespace kelmo
