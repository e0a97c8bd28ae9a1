#include "widgets/WindowStateIni.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QScreen>
#include <QTextEdit>
#include <QWidget>
#include <QWindow>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/settings/IniFile.h"
#include "core/settings/SettingsLocation.h"
#include "core/settings/StoredComboBox.h"
#include "core/system/Paths.h"
#include "widgets/MessageBoxes.h"
#include "widgets/ScreenPlacement.h"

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

// -1 clears the selection and the text.
void selectComboIndex(QComboBox* box, int index) {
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

// Puts the outer top-left corner of `widget` at `topLeft`. move() alone means that corner only
// until the native window exists; from then until a window manager has framed the window,
// move() places the client area there, the frame lands a title bar higher and a border further
// left, and every start would move the window by that much. The frame position handed to the
// native window says which corner is meant (on X, north-west gravity in the size hints), so the
// window manager puts the frame itself there. move() comes first so that the widget's own
// geometry, which it hands to the window when shown, agrees; on a framed window both agree.
void moveFrameTo(QWidget* widget, QPoint topLeft) {
    widget->move(topLeft);
    QWindow* window = widget->isWindow() ? widget->windowHandle() : nullptr;
    if (window != nullptr) {
        window->setFramePosition(topLeft);
    }
}

// How much a window manager's frame adds to a window that has none yet: it is known only
// once the window is shown. The guess is the one Qt's dialogs make when they place
// themselves, room for a title bar and the borders.
constexpr QSize kUnknownFrame(10, 40);

// Where `window` can stand with its frame's top-left corner nearest `wanted` and the whole
// frame on a screen (ScreenPlacement.h).
QPoint onScreen(const QWidget* window, QPoint wanted) {
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens()) {
        areas.append(screen->availableGeometry());
    }
    QSize frame = window->frameGeometry().size();
    if (frame == window->size() && !window->windowFlags().testFlag(Qt::FramelessWindowHint)) {
        frame += kUnknownFrame;
    }
    return PlaceOnScreens(areas, frame, wanted);
}

std::optional<WidgetKind> kindOf(const QWidget* w, WidgetKinds selected) {
    const auto has = [selected](WidgetKind kind) { return (selected & bitOf(kind)) != 0; };
    if (has(WidgetKind::Edit) && (qobject_cast<const QLineEdit*>(w) != nullptr ||
                                  qobject_cast<const QPlainTextEdit*>(w) != nullptr ||
                                  qobject_cast<const QTextEdit*>(w) != nullptr)) {
        return WidgetKind::Edit;
    }
    if (has(WidgetKind::CheckBox) && qobject_cast<const QCheckBox*>(w) != nullptr) {
        return WidgetKind::CheckBox;
    }
    if (has(WidgetKind::RadioButton) && qobject_cast<const QRadioButton*>(w) != nullptr) {
        return WidgetKind::RadioButton;
    }
    if (has(WidgetKind::ListBox) && qobject_cast<const QListView*>(w) != nullptr) {
        return WidgetKind::ListBox;
    }
    if (has(WidgetKind::ComboBox) && qobject_cast<const QComboBox*>(w) != nullptr) {
        return WidgetKind::ComboBox;
    }
    return std::nullopt;
}

}  // namespace

WindowStateIni::WindowStateIni(QWidget* window)
    : QObject(window), platformPlacesWindows(PlatformPlacesWindows()) {}

QWidget* WindowStateIni::keptWindow() const {
    auto* w = qobject_cast<QWidget*>(parent());
    if (w == nullptr) {
        throw std::logic_error("WindowStateIni has no window");
    }
    return w;
}

QString WindowStateIni::unknownLocationPath() const {
    return saveFolder + u'/' +
           fromUtf8(SettingsFileName(utf8(QCoreApplication::applicationFilePath())));
}

void WindowStateIni::makeIniPath() {
    const QString exePath = QCoreApplication::applicationFilePath();
    if (section.isEmpty()) {
        section = QFileInfo(exePath).fileName();
    }
    const std::string path = SettingsFilePath(utf8(exePath), utf8(saveFolder));
    // A folder that cannot be made shows as a failed save later.
    if (!path.empty()) {
        MakeSettingsFolder(path);
    }
    iniPath_ = fromUtf8(path);  // empty: nowhere to write, and a save reports it
}

void WindowStateIni::save() {
    makeIniPath();
    try {
        if (iniPath_.isEmpty()) {
            throw IniWriteError(utf8(unknownLocationPath()));
        }
        IniFile ini(utf8(iniPath_));
        const ActiveFile active(activeFile_, &ini);
        if (keepWindowPosition && platformPlacesWindows) {
            saveWindow();
        }
        processWidgets(keptWindow(), Transfer::Store);
    } catch (...) {
        showPlainMessage(QStringLiteral("Can not save to IniFile"));
        throw;
    }
}

void WindowStateIni::load() {
    makeIniPath();
    try {
        IniFile ini(utf8(iniPath_));  // an empty path reads as a missing file: the defaults
        const ActiveFile active(activeFile_, &ini);
        if (keepWindowPosition) {
            loadWindow();
        }
        processWidgets(keptWindow(), Transfer::Restore);
    } catch (...) {
        showPlainMessage(QStringLiteral("Can not load from IniFile"));
        throw;
    }
}

void WindowStateIni::saveWindow() {
    QWidget* window = keptWindow();
    const std::string sectionName = utf8(section);
    const std::string name = utf8(window->objectName());
    // pos() is the outer (frame) position of a window, the one moveFrameTo puts back.
    activeFile_->writeInteger(sectionName, name + "Top", window->pos().y());
    activeFile_->writeInteger(sectionName, name + "Left", window->pos().x());
    if (keepWindowSize) {
        const QRect frame = window->frameGeometry();
        activeFile_->writeInteger(sectionName, name + "height", frame.height());
        activeFile_->writeInteger(sectionName, name + "width", frame.width());
    }
}

void WindowStateIni::loadWindow() {
    QWidget* window = keptWindow();
    const std::string sectionName = utf8(section);
    const std::string name = utf8(window->objectName());
    // No stored position means the screen's top-left corner. A window kept on a monitor left
    // of the main one comes back there while that monitor is connected; a position no screen
    // shows any more is pulled onto the nearest one, and that is what the next save keeps.
    const int top = activeFile_->readInteger(sectionName, name + "Top", 0);
    const int left = activeFile_->readInteger(sectionName, name + "Left", 0);
    positionLoaded_ = activeFile_->readString(sectionName, name + "Top").has_value() &&
                      activeFile_->readString(sectionName, name + "Left").has_value();
    if (keepWindowSize) {
        // Stored sizes are outer sizes; resize() takes the inner one.
        const QRect frame = window->frameGeometry();
        const int frameHeight = frame.height() - window->height();
        const int frameWidth = frame.width() - window->width();
        const int height = activeFile_->readInteger(sectionName, name + "height", frame.height());
        const int width = activeFile_->readInteger(sectionName, name + "width", frame.width());
        window->resize(width - frameWidth, height - frameHeight);
    }
    // Placed at its final size.
    moveFrameTo(window, onScreen(window, QPoint(left, top)));
}

void WindowStateIni::processWidgets(QWidget* container, Transfer transfer) {
    if (container == nullptr) {
        return;
    }
    if (activeFile_ != nullptr) {
        walk(container, transfer);
        return;
    }
    if (iniPath_.isEmpty()) {
        makeIniPath();
    }
    if (iniPath_.isEmpty() && transfer == Transfer::Store) {
        throw IniWriteError(utf8(unknownLocationPath()));
    }
    IniFile ini(utf8(iniPath_));
    const ActiveFile active(activeFile_, &ini);
    walk(container, transfer);
}

void WindowStateIni::walk(QWidget* container, Transfer transfer) {
    // The children are taken once, before the first one is handled; restoring a value can
    // run the window's change handlers, which might remove a widget.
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
        if (const std::optional<WidgetKind> kind = kindOf(child, storedKinds)) {
            if (filterByTag && tagOf(child) != enabledTag) {
                continue;
            }
            if (hasKey(child)) {
                storeOrRestore(child, *kind, transfer);
            }
            continue;
        }
        // The tag filter applies to handled widgets only: any container is walked into.
        if (hasChildWidgets(child)) {
            walk(child, transfer);
        }
    }
}

void WindowStateIni::storeOrRestore(QWidget* widget, WidgetKind kind, Transfer transfer) {
    IniFile& ini = *activeFile_;
    const std::string sectionName = utf8(section);
    const std::string key = utf8(widget->objectName());
    const bool store = transfer == Transfer::Store;

    switch (kind) {
        case WidgetKind::Edit: {
            if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
                if (store) {
                    ini.writeString(sectionName, key, utf8(singleLine(edit->text())));
                } else {
                    edit->setText(fromUtf8(ini.readString(sectionName, key, utf8(edit->text()))));
                }
            } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
                if (store) {
                    ini.writeString(sectionName, key, utf8(singleLine(plain->toPlainText())));
                } else if (const auto text = ini.readString(sectionName, key)) {
                    plain->setPlainText(fromUtf8(*text));
                }
            } else if (auto* rich = qobject_cast<QTextEdit*>(widget)) {
                if (store) {
                    ini.writeString(sectionName, key, utf8(singleLine(rich->toPlainText())));
                } else if (const auto text = ini.readString(sectionName, key)) {
                    rich->setPlainText(fromUtf8(*text));
                }
            }
            break;
        }
        case WidgetKind::CheckBox:
        case WidgetKind::RadioButton: {
            auto* button = qobject_cast<QAbstractButton*>(widget);
            // A partly ticked check box counts as not ticked.
            const bool ticked = kind == WidgetKind::CheckBox
                                    ? static_cast<QCheckBox*>(button)->checkState() == Qt::Checked
                                    : button->isChecked();
            if (store) {
                ini.writeBool(sectionName, key, ticked);
            } else {
                setButtonChecked(button, ini.readBool(sectionName, key, ticked));
            }
            break;
        }
        case WidgetKind::ListBox: {
            auto* view = qobject_cast<QListView*>(widget);
            const int current = listIndex(view);
            if (store) {
                ini.writeInteger(sectionName, key, current);
            } else if (const int stored = ini.readInteger(sectionName, key, current);
                       stored != current) {
                selectListIndex(view, stored);
            }
            break;
        }
        case WidgetKind::ComboBox: {
            auto* box = qobject_cast<QComboBox*>(widget);
            const std::string textKey = stored_combo_box::TypedTextKey(key);
            const int current = comboIndex(box);
            if (store) {
                const stored_combo_box::Entries entries =
                    stored_combo_box::Encode(current, utf8(singleLine(box->currentText())));
                ini.writeInteger(sectionName, key, entries.index);
                if (entries.typedText) {
                    ini.writeString(sectionName, textKey, *entries.typedText);
                } else {
                    ini.deleteKey(sectionName, textKey);
                }
                break;
            }
            if (const int stored = ini.readInteger(sectionName, key, current); stored != current) {
                selectComboIndex(box, stored_combo_box::DecodeIndex(
                                          stored, static_cast<std::size_t>(box->count())));
            }
            if (comboIndex(box) == -1) {
                if (const auto text =
                        stored_combo_box::DecodeTypedText(ini.readString(sectionName, textKey))) {
                    box->setEditText(fromUtf8(*text));
                }
            }
            break;
        }
        case WidgetKind::RadioGroup:
        case WidgetKind::Color:
        case WidgetKind::HotKey:
            break;
    }
}

void ConfigureProgramWindowIni(WindowStateIni& ini) {
    ini.keepWindowPosition = true;
    ini.keepWindowSize = false;
    ini.filterByTag = false;
    ini.enabledTag = 0;
    ini.section = QString::fromStdString(
        SettingsSection(utf8(QFileInfo(QCoreApplication::applicationFilePath()).fileName())));
    ini.saveFolder =
        QString::fromUtf8(kSaveFolder.data(), static_cast<qsizetype>(kSaveFolder.size()));
}

}  // namespace kelmo
