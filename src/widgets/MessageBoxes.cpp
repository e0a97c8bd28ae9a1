#include "widgets/MessageBoxes.h"

#include <QApplication>
#include <QEventLoop>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <algorithm>
#include <exception>

#include "core/Errors.h"
#include "core/i18n/MessageCaptions.h"
#include "widgets/ScreenPlacement.h"

namespace kelmo {
namespace {

QPointer<QWidget> owner;

// The boxes open now, oldest first; each new one goes beside the anchor and all of these.
QList<QPointer<QMessageBox>> openBoxes;

// A message box that places itself as it is shown: only then does it have its final size.
class PlacedBox final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        if (event->spontaneous() || parentWidget() == nullptr) {
            return;
        }
        QList<QRect> others;
        for (const QPointer<QMessageBox>& box : openBoxes) {
            if (!box.isNull() && box != this && box->isVisible()) {
                others.append(box->frameGeometry());
            }
        }
        MoveBeside(*this, *parentWidget(), others);
    }
};

class RealMessageBoxes final : public MessageBoxes {
public:
    void show(MessageKind kind, const QString& caption, const QString& text,
              const QString& detail) override {
        // The anchor's child, so that it stays above that window and goes with it.
        QPointer<QMessageBox> box = new PlacedBox(boxAnchor());
        box->setWindowTitle(caption);
        box->setText(text);
        if (!detail.isEmpty()) {
            box->setInformativeText(detail);
        }
        box->setIcon(iconFor(kind));
        // One button, pressed by Enter and by Esc alike.
        QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        box->setDefaultButton(ok);
        box->setEscapeButton(ok);
        // Waits as exec() would, but without exec()'s modality (see MessageBoxes.h).
        box->setWindowModality(Qt::NonModal);
        QEventLoop loop;
        QObject::connect(box, &QDialog::finished, &loop, &QEventLoop::quit);
        // A box whose anchor goes away goes with it, and its wait ends.
        QObject::connect(box, &QObject::destroyed, &loop, &QEventLoop::quit);
        openBoxes.append(box);
        box->show();
        loop.exec(QEventLoop::DialogExec);
        openBoxes.removeAll(box);
        openBoxes.removeAll(nullptr);
        delete box;
    }

private:
    static QMessageBox::Icon iconFor(MessageKind kind) {
        switch (kind) {
            case MessageKind::Warning:
                return QMessageBox::Warning;
            case MessageKind::Error:
            case MessageKind::Application:
                return QMessageBox::Critical;
            case MessageKind::Information:
                return QMessageBox::Information;
            case MessageKind::Plain:
                break;
        }
        return QMessageBox::NoIcon;
    }
};

RealMessageBoxes realBoxes;
MessageBoxes* currentBoxes = &realBoxes;

}  // namespace

void setBoxOwner(QWidget* window) {
    owner = window;
}

QWidget* boxAnchor() {
    QWidget* active = QApplication::activeWindow();
    if (active != nullptr && active->isVisible() && qobject_cast<QMessageBox*>(active) == nullptr) {
        return active;
    }
    return owner;
}

MessageBoxes& messageBoxes() {
    return *currentBoxes;
}

MessageBoxes* setMessageBoxes(MessageBoxes* boxes) {
    MessageBoxes* previous = currentBoxes;
    currentBoxes = boxes != nullptr ? boxes : &realBoxes;
    return previous;
}

namespace {

QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QString captionFor(MessageKind kind) {
    switch (kind) {
        case MessageKind::Warning:
            return fromView(captions::kWarning);
        case MessageKind::Error:
            return fromView(captions::kError);
        case MessageKind::Information:
            return fromView(captions::kInformation);
        case MessageKind::Plain:
        case MessageKind::Application:
            break;
    }
    return fromView(captions::kProgramTitle);
}

void showMessage(MessageKind kind, const QString& text, const QString& detail) {
    messageBoxes().show(kind, captionFor(kind), text, detail);
}

void showPlainMessage(const QString& text) {
    messageBoxes().show(MessageKind::Plain, captionFor(MessageKind::Plain), text, {});
}

namespace {

// Kana, kanji and the full-width forms: a message holding any is a Japanese sentence.
bool isJapanese(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x3000 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) ||
           (u >= 0xFF00 && u <= 0xFFEF);
}

}  // namespace

QString withFullStop(const QString& message) {
    if (message.isEmpty()) {
        return message;
    }
    const bool japanese = std::any_of(message.begin(), message.end(), isJapanese);
    if (japanese) {
        // A Japanese sentence ends in its own full stop; an ASCII one after it reads as a
        // stray dot. One that already ends a sentence keeps it.
        static const QString kEnds = QStringLiteral("\u3002\uFF01\uFF1F.!?");
        return kEnds.contains(message.back()) ? message : message + u'\u3002';
    }
    if (message.back() > QChar(u'.')) {
        return message + u'.';
    }
    return message;
}

void showApplicationError(const QString& message, const QString& detail) {
    messageBoxes().show(MessageKind::Application, captionFor(MessageKind::Application),
                        withFullStop(message), detail);
}

void handleCurrentException() {
    try {
        throw;
    } catch (const Error& e) {
        showApplicationError(QString::fromStdString(e.what()), QString::fromStdString(e.detail()));
    } catch (const std::exception& e) {
        showApplicationError(QString::fromStdString(e.what()));
    } catch (...) {
        showApplicationError(QStringLiteral("Unknown error"));
    }
}

}  // namespace kelmo
