#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <functional>
#include <memory>

#include "TestWindow.h"
#include "core/Errors.h"
#include "widgets/WidgetEventHook.h"

using kelmo::WidgetEventHook;

namespace {

const QString kNoTarget = QStringLiteral("フック先を特定できません。");
constexpr WId kBeingCreated = ~WId(0);

// Logs what the hook is told, in order: handle changes and the events it passes on.
class RecordingHook : public WidgetEventHook {
public:
    using WidgetEventHook::WidgetEventHook;

    QStringList log;
    QList<WId> handleAtEvent;    // hookHandle() as each WinIdChange was passed on
    QList<bool> hookedAtChange;  // whether hookedWidget() was set at each handle change

protected:
    void handleChanged(kelmo::HandleChange change) override {
        hookedAtChange << (hookedWidget() != nullptr);
        WidgetEventHook::handleChanged(change);
        log << (change == kelmo::HandleChange::Destroyed ? QStringLiteral("destroyed")
                                                         : QStringLiteral("created"));
    }
    bool hookMessage(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WinIdChange) {
            log << QStringLiteral("winid");
            handleAtEvent << hookHandle();
        } else if (event->type() == QEvent::User) {
            log << QStringLiteral("user");
        }
        return WidgetEventHook::hookMessage(watched, event);
    }
};

// A filter that logs the user events it sees into a shared log.
class LoggingFilter : public QObject {
public:
    LoggingFilter(QStringList& log, QString name) : log_(log), name_(std::move(name)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::User) {
            log_ << name_;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QStringList& log_;
    QString name_;
};

class NamedHook : public WidgetEventHook {
public:
    NamedHook(QObject* parent, QStringList& log) : WidgetEventHook(parent), log_(log) {}

protected:
    bool hookMessage(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::User) {
            log_ << QStringLiteral("hook");
        }
        return WidgetEventHook::hookMessage(watched, event);
    }

private:
    QStringList& log_;
};

void sendUserEvent(QObject* receiver) {
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(receiver, &event);
}

// The error's text, or an empty string when `call` does not throw it.
template <typename Call>
QString errorText(Call call) {
    try {
        call();
    } catch (const kelmo::Error& e) {
        return QString::fromStdString(e.what());
    }
    return {};
}

}  // namespace

class WidgetEventHookTest : public QObject {
    Q_OBJECT

private slots:
    void hookTargetLookup_data();
    void hookTargetLookup();
    void noWindowForWindowTarget();
    void reassignmentReinstalls();
    void nativeWindowRecreated();
    void hookedWidgetDestroyed();
};

void WidgetEventHookTest::hookTargetLookup_data() {
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("widget");
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("hooked");

    QTest::newRow("parent window, no widget") << "window"
                                              << "" << int(kelmo::HookTarget::Window) << "window";
    // Found through parents that are not widgets.
    QTest::newRow("a plain object as parent") << "holder"
                                              << "" << int(kelmo::HookTarget::Window) << "window";
    QTest::newRow("button on a panel") << "window"
                                       << "button" << int(kelmo::HookTarget::Window) << "window";
    QTest::newRow("the window itself") << "window"
                                       << "window" << int(kelmo::HookTarget::Window) << "window";
    // A dialog is a window of its own although its parent is the main window.
    QTest::newRow("button on a dialog")
        << "window"
        << "dialogButton" << int(kelmo::HookTarget::Window) << "dialog";
    QTest::newRow("the widget itself") << "window"
                                       << "button" << int(kelmo::HookTarget::Widget) << "button";
    QTest::newRow("no widget, widget target") << "window"
                                              << "" << int(kelmo::HookTarget::Widget) << "";
}

void WidgetEventHookTest::hookTargetLookup() {
    QFETCH(QString, parent);
    QFETCH(QString, widget);
    QFETCH(int, target);
    QFETCH(QString, hooked);

    QWidget window;
    auto* holder = new QObject(&window);
    auto* panel = new QWidget(&window);
    auto* button = new QPushButton(panel);
    auto* dialog = new QDialog(&window);
    auto* dialogButton = new QPushButton(dialog);
    const QHash<QString, QObject*> objects{{"window", &window},
                                           {"holder", holder},
                                           {"button", button},
                                           {"dialog", dialog},
                                           {"dialogButton", dialogButton}};

    auto* hook = new WidgetEventHook(objects.value(parent));
    hook->setWidget(qobject_cast<QWidget*>(objects.value(widget)));
    hook->setTarget(kelmo::HookTarget(target));

    auto* expected = qobject_cast<QWidget*>(objects.value(hooked));
    QCOMPARE(hook->hookedWidget(), expected);
    QCOMPARE(hook->hookHandle(), expected != nullptr ? expected->winId() : WId(0));
    if (expected != nullptr) {
        QVERIFY(hook->hookHandle() != 0);
    }
}

void WidgetEventHookTest::noWindowForWindowTarget() {
    // Every widget has a window in Qt; the hook has none to find when nothing along its
    // parents is a widget.
    QObject parent;
    auto* hook = new RecordingHook(&parent);
    QWidget widget;
    hook->setWidget(&widget);
    QCOMPARE(hook->hookedWidget(), &widget);

    hook->setWidget(nullptr);  // widget target: silently nothing
    QCOMPARE(hook->hookedWidget(), nullptr);

    QCOMPARE(errorText([&] { hook->setTarget(kelmo::HookTarget::Window); }), kNoTarget);
    QCOMPARE(hook->target(), kelmo::HookTarget::Window);  // stored before the failure
    QCOMPARE(hook->hookedWidget(), nullptr);
    QCOMPARE(hook->hookHandle(), WId(0));
    QCOMPARE(errorText([&] { hook->loaded(); }), kNoTarget);

    sendUserEvent(&widget);  // the hook is off the widget it had before
    QVERIFY(hook->log.isEmpty());
}

void WidgetEventHookTest::reassignmentReinstalls() {
    QWidget window;
    QStringList log;
    auto* hook = new NamedHook(&window, log);
    hook->setTarget(kelmo::HookTarget::Window);
    LoggingFilter front(log, QStringLiteral("front"));
    window.installEventFilter(&front);  // installed later, so it sees events first

    sendUserEvent(&window);
    QCOMPARE(log, QStringList({"front", "hook"}));

    // Assigning the same value takes the hook off and puts it back, now in front; it still
    // sees each event once.
    const auto reassignments = {
        std::function<void()>([&] { hook->setTarget(kelmo::HookTarget::Window); }),
        std::function<void()>([&] { hook->setWidget(nullptr); }),
        std::function<void()>([&] { hook->loaded(); }),
    };
    for (const auto& reassign : reassignments) {
        window.removeEventFilter(&front);
        window.installEventFilter(&front);
        reassign();
        log.clear();
        sendUserEvent(&window);
        QCOMPARE(log, QStringList({"hook", "front"}));
        QCOMPARE(hook->hookedWidget(), &window);
    }
}

void WidgetEventHookTest::nativeWindowRecreated() {
    TestWindow window;
    auto* hook = new RecordingHook(&window);
    hook->setTarget(kelmo::HookTarget::Window);
    const WId first = hook->hookHandle();
    QCOMPARE(first, window.winId());

    window.dropNativeWindow();
    QCOMPARE(hook->hookHandle(), WId(0));
    // The loss is announced before the event that reports it is passed on.
    QCOMPARE(hook->log, QStringList({"destroyed", "winid"}));
    QCOMPARE(hook->handleAtEvent, QList<WId>({0}));

    hook->log.clear();
    hook->handleAtEvent.clear();
    window.remakeNativeWindow();
    sendUserEvent(&window);
    // While the new window is reported its id is not taken yet; the next event announces
    // it first and then goes on.
    QVERIFY(hook->log.size() >= 3);
    QCOMPARE(hook->log.mid(0, 2), QStringList({"winid", "created"}));
    QCOMPARE(hook->log.count("created"), 1);
    QCOMPARE(hook->handleAtEvent, QList<WId>({kBeingCreated}));
    QVERIFY(window.internalWinId() != 0);
    QCOMPARE(hook->hookHandle(), window.internalWinId());
    QCOMPARE(hook->hookedWidget(), &window);
}

void WidgetEventHookTest::hookedWidgetDestroyed() {
    {
        // A hooked widget destroyed under its hook: announced, then forgotten, and
        // destroying the hook afterwards touches nothing of it.
        QWidget window;
        auto* button = new QPushButton(&window);
        auto* hook = new RecordingHook(&window);
        hook->setWidget(button);
        QCOMPARE(hook->hookedWidget(), button);

        delete button;
        QVERIFY(!hook->log.isEmpty());
        QCOMPARE(hook->log.last(), QStringLiteral("destroyed"));
        QVERIFY(hook->hookedAtChange.last());  // announced before it is forgotten
        QCOMPARE(hook->hookedWidget(), nullptr);
        QCOMPARE(hook->hookHandle(), WId(0));
        QCOMPARE(hook->widget(), nullptr);  // widget() never names a destroyed widget

        hook->setTarget(kelmo::HookTarget::Widget);  // nothing left to hook, no error
        QCOMPARE(hook->hookedWidget(), nullptr);
        delete hook;
    }
    {
        // A hook that is not a child of the window it hooks outlives it.
        QObject parent;
        auto* hook = new RecordingHook(&parent);
        auto window = std::make_unique<QWidget>();
        hook->setWidget(window.get());
        hook->setTarget(kelmo::HookTarget::Window);
        window.reset();
        QCOMPARE(hook->hookedWidget(), nullptr);
        QCOMPARE(hook->log.last(), QStringLiteral("destroyed"));
    }
    {
        // The usual case: the window is the parent of the hook that hooks it.
        auto window = std::make_unique<QWidget>();
        QPointer<WidgetEventHook> hook = new WidgetEventHook(window.get());
        hook->setTarget(kelmo::HookTarget::Window);
        hook->loaded();
        window.reset();
        QVERIFY(hook.isNull());
    }
}

QTEST_MAIN(WidgetEventHookTest)
#include "WidgetEventHookTest.moc"
