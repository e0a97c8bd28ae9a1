#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <functional>
#include <memory>

#include "TestForm.h"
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
    QList<bool> hookedAtChange;  // whether hookControl() was set at each handle change

protected:
    void handleChanged(kelmo::HandleChange change) override {
        hookedAtChange << (hookControl() != nullptr);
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
    NamedHook(QObject* owner, QStringList& log) : WidgetEventHook(owner), log_(log) {}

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

class ControlHookTest : public QObject {
    Q_OBJECT

private slots:
    void hookTargetLookup_data();
    void hookTargetLookup();
    void noWindowUnderFormTarget();
    void reassignmentReinstalls();
    void nativeWindowRecreated();
    void hookedWidgetDestroyed();
};

void ControlHookTest::hookTargetLookup_data() {
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("hooked");

    QTest::newRow("owner form, no control") << "form"
                                            << "" << int(kelmo::HookTarget::Window) << "form";
    // Found through owners that are not widgets.
    QTest::newRow("owned through a plain object") << "holder"
                                                  << "" << int(kelmo::HookTarget::Window) << "form";
    QTest::newRow("button on a panel") << "form"
                                       << "button" << int(kelmo::HookTarget::Window) << "form";
    QTest::newRow("the form itself") << "form"
                                     << "form" << int(kelmo::HookTarget::Window) << "form";
    // A dialog is a window of its own although its parent is the form.
    QTest::newRow("button on a dialog")
        << "form"
        << "dialogButton" << int(kelmo::HookTarget::Window) << "dialog";
    QTest::newRow("the control itself") << "form"
                                        << "button" << int(kelmo::HookTarget::Control) << "button";
    QTest::newRow("no control, control target") << "form"
                                                << "" << int(kelmo::HookTarget::Control) << "";
}

void ControlHookTest::hookTargetLookup() {
    QFETCH(QString, owner);
    QFETCH(QString, control);
    QFETCH(int, target);
    QFETCH(QString, hooked);

    QWidget form;
    auto* holder = new QObject(&form);
    auto* panel = new QWidget(&form);
    auto* button = new QPushButton(panel);
    auto* dialog = new QDialog(&form);
    auto* dialogButton = new QPushButton(dialog);
    const QHash<QString, QObject*> objects{{"form", &form},
                                           {"holder", holder},
                                           {"button", button},
                                           {"dialog", dialog},
                                           {"dialogButton", dialogButton}};

    auto* hook = new WidgetEventHook(objects.value(owner));
    hook->setControl(qobject_cast<QWidget*>(objects.value(control)));
    hook->setTarget(kelmo::HookTarget(target));

    auto* expected = qobject_cast<QWidget*>(objects.value(hooked));
    QCOMPARE(hook->hookControl(), expected);
    QCOMPARE(hook->hookHandle(), expected != nullptr ? expected->winId() : WId(0));
    if (expected != nullptr) {
        QVERIFY(hook->hookHandle() != 0);
    }
}

void ControlHookTest::noWindowUnderFormTarget() {
    // Every widget has a window in Qt; the hook has none to find when nothing along its
    // owners is a widget.
    QObject owner;
    auto* hook = new RecordingHook(&owner);
    QWidget widget;
    hook->setControl(&widget);
    QCOMPARE(hook->hookControl(), &widget);

    hook->setControl(nullptr);  // control target: silently nothing
    QCOMPARE(hook->hookControl(), nullptr);

    QCOMPARE(errorText([&] { hook->setTarget(kelmo::HookTarget::Window); }), kNoTarget);
    QCOMPARE(hook->target(), kelmo::HookTarget::Window);  // stored before the failure
    QCOMPARE(hook->hookControl(), nullptr);
    QCOMPARE(hook->hookHandle(), WId(0));
    QCOMPARE(errorText([&] { hook->loaded(); }), kNoTarget);

    sendUserEvent(&widget);  // the hook is off the widget it had before
    QVERIFY(hook->log.isEmpty());
}

void ControlHookTest::reassignmentReinstalls() {
    QWidget form;
    QStringList log;
    auto* hook = new NamedHook(&form, log);
    hook->setTarget(kelmo::HookTarget::Window);
    LoggingFilter front(log, QStringLiteral("front"));
    form.installEventFilter(&front);  // installed later, so it sees events first

    sendUserEvent(&form);
    QCOMPARE(log, QStringList({"front", "hook"}));

    // Assigning the same value takes the hook off and puts it back, now in front; it still
    // sees each event once.
    const auto reassignments = {
        std::function<void()>([&] { hook->setTarget(kelmo::HookTarget::Window); }),
        std::function<void()>([&] { hook->setControl(nullptr); }),
        std::function<void()>([&] { hook->loaded(); }),
    };
    for (const auto& reassign : reassignments) {
        form.removeEventFilter(&front);
        form.installEventFilter(&front);
        reassign();
        log.clear();
        sendUserEvent(&form);
        QCOMPARE(log, QStringList({"hook", "front"}));
        QCOMPARE(hook->hookControl(), &form);
    }
}

void ControlHookTest::nativeWindowRecreated() {
    TestForm form;
    auto* hook = new RecordingHook(&form);
    hook->setTarget(kelmo::HookTarget::Window);
    const WId first = hook->hookHandle();
    QCOMPARE(first, form.winId());

    form.dropNativeWindow();
    QCOMPARE(hook->hookHandle(), WId(0));
    // The loss is announced before the event that reports it is passed on.
    QCOMPARE(hook->log, QStringList({"destroyed", "winid"}));
    QCOMPARE(hook->handleAtEvent, QList<WId>({0}));

    hook->log.clear();
    hook->handleAtEvent.clear();
    form.remakeNativeWindow();
    sendUserEvent(&form);
    // While the new window is reported its id is not taken yet; the next event announces
    // it first and then goes on.
    QVERIFY(hook->log.size() >= 3);
    QCOMPARE(hook->log.mid(0, 2), QStringList({"winid", "created"}));
    QCOMPARE(hook->log.count("created"), 1);
    QCOMPARE(hook->handleAtEvent, QList<WId>({kBeingCreated}));
    QVERIFY(form.internalWinId() != 0);
    QCOMPARE(hook->hookHandle(), form.internalWinId());
    QCOMPARE(hook->hookControl(), &form);
}

void ControlHookTest::hookedWidgetDestroyed() {
    {
        // A hooked control destroyed under its hook: announced, then forgotten, and
        // destroying the hook afterwards touches nothing of it.
        QWidget form;
        auto* button = new QPushButton(&form);
        auto* hook = new RecordingHook(&form);
        hook->setControl(button);
        QCOMPARE(hook->hookControl(), button);

        delete button;
        QVERIFY(!hook->log.isEmpty());
        QCOMPARE(hook->log.last(), QStringLiteral("destroyed"));
        QVERIFY(hook->hookedAtChange.last());  // announced before it is forgotten
        QCOMPARE(hook->hookControl(), nullptr);
        QCOMPARE(hook->hookHandle(), WId(0));
        QCOMPARE(hook->control(), nullptr);  // Control never names a destroyed widget

        hook->setTarget(kelmo::HookTarget::Control);  // nothing left to hook, no error
        QCOMPARE(hook->hookControl(), nullptr);
        delete hook;
    }
    {
        // A hook that is not owned by the form it hooks outlives it.
        QObject owner;
        auto* hook = new RecordingHook(&owner);
        auto form = std::make_unique<QWidget>();
        hook->setControl(form.get());
        hook->setTarget(kelmo::HookTarget::Window);
        form.reset();
        QCOMPARE(hook->hookControl(), nullptr);
        QCOMPARE(hook->log.last(), QStringLiteral("destroyed"));
    }
    {
        // The usual case: the form owns the hook that hooks it.
        auto form = std::make_unique<QWidget>();
        QPointer<WidgetEventHook> hook = new WidgetEventHook(form.get());
        hook->setTarget(kelmo::HookTarget::Window);
        hook->loaded();
        form.reset();
        QVERIFY(hook.isNull());
    }
}

QTEST_MAIN(ControlHookTest)
#include "WidgetEventHookTest.moc"
