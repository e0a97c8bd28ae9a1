#pragma once

#include <QString>

class QWidget;

namespace kelmo {

enum class MessageKind {
    Warning,      // "警告", exclamation icon
    Error,        // "エラー", error icon
    Information,  // "情報", information icon
    Plain,        // the application title, no icon
    Application,  // the application's error box: the application title, error icon
};

// Every box the program shows goes through one object of this interface, so that tests can
// replace it and no box ever waits for a click there.
//
// A real box waits for its answer as a modal one would, but blocks no window: Qt refuses,
// without a word, every drop on a window that a modal box blocks, and the main window must
// go on taking the files dropped on it. It stands beside its anchor (boxAnchor), covering
// neither that window nor the other boxes still open; where the platform places windows
// itself (Wayland), it is left to the compositor as the anchor's child.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;

    // `caption` is the box's title; `detail` is secondary text under the message (for
    // example the path of the file concerned), empty for none. One "OK" button.
    virtual void show(MessageKind kind, const QString& caption, const QString& text,
                      const QString& detail) = 0;
};

// The boxes in use: the real QMessageBox-based ones unless replaced.
MessageBoxes& messageBoxes();

// Installs `boxes` (not owned) and returns the previous ones; nullptr restores the real ones.
MessageBoxes* setMessageBoxes(MessageBoxes* boxes);

// The window boxes go beside when no other window of the program is active: the main window
// (not owned; nullptr for none). Forgotten when that window is destroyed.
void setBoxOwner(QWidget* window);

// The window a box shown now belongs to and goes beside: the program's active window when it
// is one of its own and no box (the dialog the message is about), else the owner; nullptr
// when there is neither.
QWidget* boxAnchor();

// The standard message dialog of the given kind, with the kind's own caption.
void showMessage(MessageKind kind, const QString& text, const QString& detail = {});

// The plain message box, captioned with the application title.
void showPlainMessage(const QString& text);

// The application's exception handler: the message in an error box captioned with the
// application title, ending in a full stop (see withFullStop).
void showApplicationError(const QString& message, const QString& detail = {});

// Shows the exception currently being handled through showApplicationError; call it only
// inside a catch block. A kelmo::Error also shows its detail.
void handleCurrentException();

// "abc" -> "abc.", "abc." -> "abc.", "" -> ""; a Japanese sentence takes "。" instead:
// "読み込みました" -> "読み込みました。".
QString withFullStop(const QString& message);

// The caption of a kind: "警告", "エラー", "情報"; the application title otherwise.
QString captionFor(MessageKind kind);

}  // namespace kelmo
