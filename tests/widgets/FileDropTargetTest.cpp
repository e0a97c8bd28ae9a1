#include <QDir>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QUrl>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "TestWindow.h"
#include "core/Errors.h"
#include "support/RecordingMessageBoxes.h"
#include "widgets/FileDropTarget.h"

using kelmo::FileDropTarget;

namespace {

struct Call {
    QObject* sender;
    QList<QByteArray> files;
    QPoint point;
};

// A window holding its drop target the way the main window does: window target, no widget,
// the after-loading step at the end of construction.
struct DropWindow {
    DropWindow() : dst(new FileDropTarget(&window)) {
        dst->setTarget(kelmo::HookTarget::Window);
        dst->loaded();
    }
    void recordCalls() {
        QObject::connect(dst, &FileDropTarget::filesDropped,
                         [this](const QList<QByteArray>& files, const QPoint& at) {
                             calls.push_back({dst, files, at});
                         });
    }

    TestWindow window;
    FileDropTarget* dst;
    std::vector<Call> calls;
};

std::unique_ptr<QMimeData> mimeWithUrls(const QList<QUrl>& urls) {
    auto mime = std::make_unique<QMimeData>();
    mime->setUrls(urls);
    return mime;
}

QList<QUrl> localFiles(const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls << QUrl::fromLocalFile(path);
    }
    return urls;
}

// A local path on the system the test runs on, from one written for Linux: on Windows on
// drive C: ("/x.avi" is "C:/x.avi").
QString local(const QString& posixPath) {
#ifdef _WIN32
    return QStringLiteral("C:") + posixPath;
#else
    return posixPath;
#endif
}

// The bytes of paths written in UTF-8, as a file manager hands such names over; on Windows
// the native names, "\\" between folders.
QList<QByteArray> utf8(const QStringList& paths) {
    QList<QByteArray> bytes;
    for (const QString& path : paths) {
        bytes << QDir::toNativeSeparators(path).toUtf8();
    }
    return bytes;
}

struct DragResult {
    bool entered = false;  // the drag was taken on entering
    bool dropped = false;  // the drop was accepted
    Qt::DropAction action = Qt::IgnoreAction;
};

// A drag that enters `receiver` at `point` and is dropped there, as Qt delivers it: the
// drop goes to whichever widget took the drag on entering (with the point mapped into that
// widget), and only if one did.
DragResult dragAndDrop(QWidget& receiver, const QMimeData& mime, QPoint point = {5, 6},
                       Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction) {
    DragResult result;
    QDragEnterEvent enter(point, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QCoreApplication::sendEvent(&receiver, &enter);
    result.entered = enter.isAccepted();
    if (!result.entered) {
        return result;
    }
    QDropEvent drop(point, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    drop.setAccepted(false);
    QCoreApplication::sendEvent(&receiver, &drop);
    result.dropped = drop.isAccepted();
    result.action = drop.dropAction();
    return result;
}

DragResult dragAndDrop(QWidget& receiver, const QList<QUrl>& urls, QPoint point = {5, 6}) {
    return dragAndDrop(receiver, *mimeWithUrls(urls), point);
}

const QStringList kThree{local("/media/videos/b.avi"), local("/media/videos/a.avi"),
                         local("/tmp/c d.AVI")};

}  // namespace

class DropTargetTest : public QObject {
    Q_OBJECT

private slots:
    void acceptanceFollowsAcceptDrop();
    void dropDeliversLocalPaths_data();
    void dropDeliversLocalPaths();
    void urlsBecomeThePathsBytes_data();
    void urlsBecomeThePathsBytes();
    void dropWithoutHandler();
    void handlerThrows();
    void dragsWithFilesAccepted_data();
    void dragsWithFilesAccepted();
    void otherEventsReachWidget();
    void recreatedWindowAcceptsDropsAgain();
};

void DropTargetTest::acceptanceFollowsAcceptDrop() {
    TestWindow window;
    auto* dst = new FileDropTarget(&window);
    QVERIFY(dst->acceptDrop());
    dst->setTarget(kelmo::HookTarget::Window);
    QCOMPARE(dst->hookedWidget(), &window);
    QVERIFY(!window.acceptDrops());  // assigning the target alone registers nothing

    dst->loaded();
    QVERIFY(window.acceptDrops());
    dst->setAcceptDrop(false);
    QVERIFY(!window.acceptDrops());
    QVERIFY(!dragAndDrop(window, localFiles(kThree)).entered);  // Qt no longer offers drags
    dst->setAcceptDrop(true);
    QVERIFY(window.acceptDrops());
}

void DropTargetTest::dropDeliversLocalPaths_data() {
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<bool>("onChild");
    QTest::addColumn<bool>("widgetTakesDrags");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("three files in order")
        << localFiles(kThree) << false << false << QPoint(17, 23) << kThree;
    const QString x = local("/x.avi");
    QTest::newRow("top left corner")
        << localFiles({x}) << false << false << QPoint(0, 0) << QStringList{x};
    // Over a child that takes no drops the drag goes on to the window; the point is the
    // window's own.
    QTest::newRow("over a child widget")
        << localFiles({x}) << true << false << QPoint(10, 20) << QStringList{x};
    const QString longPath = local("/tmp/" + QString(291, u'長') + ".avi");  // 300 and more
    QTest::newRow("300-character path whole")
        << localFiles({longPath}) << false << false << QPoint(1, 2) << QStringList{longPath};
    const QStringList two{local("/one.avi"), local("/two.avi")};
    QList<QUrl> mixed = localFiles(two);
    mixed.insert(1, QUrl("https://example.com/remote.avi"));
    QTest::newRow("web address left out") << mixed << false << false << QPoint(3, 4) << two;
    // A drag without local files reaches the drop only when the widget took it itself.
    QTest::newRow("zero files") << QList<QUrl>{QUrl("https://example.com/x.avi")} << false << true
                                << QPoint(8, 9) << QStringList{};
}

void DropTargetTest::dropDeliversLocalPaths() {
    QFETCH(QList<QUrl>, urls);
    QFETCH(bool, onChild);
    QFETCH(bool, widgetTakesDrags);
    QFETCH(QPoint, point);
    QFETCH(QStringList, expected);

    DropWindow f;
    f.recordCalls();
    f.window.takesDrags = widgetTakesDrags;
    auto* child = new QLabel(QStringLiteral("label"), &f.window);
    child->setGeometry(30, 40, 50, 20);
    const DragResult result =
        onChild ? dragAndDrop(*child, urls, point) : dragAndDrop(f.window, urls, point);

    QVERIFY(result.entered);
    QVERIFY(result.dropped);
    QCOMPARE(result.action, Qt::CopyAction);  // never a move: the source keeps its files
    QCOMPARE(f.calls.size(), size_t(1));
    QCOMPARE(f.calls[0].sender, f.dst);
    QCOMPARE(f.calls[0].files, utf8(expected));
    QCOMPARE(f.calls[0].point, onChild ? point + child->pos() : point);
    QVERIFY(!f.window.received(QEvent::Drop));  // file drops stop at the drop target
}

// A drop from a file manager carries a text/uri-list: each path percent-encoded byte for byte,
// whatever the name's encoding. The drop hands over those bytes, not a text made of them.
void DropTargetTest::urlsBecomeThePathsBytes_data() {
    QTest::addColumn<QByteArray>("uriList");
    QTest::addColumn<QList<QByteArray>>("expected");

    QTest::newRow("Latin-1") << QByteArray("file:///tmp/caf%E9.avi\r\n")
                             << QList<QByteArray>{"/tmp/caf\xe9.avi"};
    QTest::newRow("Shift_JIS") << QByteArray("file:///tmp/%93%FA%96%7B.avi\r\n")
                               << QList<QByteArray>{"/tmp/\x93\xfa\x96\x7b.avi"};
    QTest::newRow("UTF-8 multibyte")
        << QByteArray("file:///tmp/%E6%97%A5%E6%9C%AC/%F0%9F%8E%AC.avi\r\n")
        << QList<QByteArray>{"/tmp/\xe6\x97\xa5\xe6\x9c\xac/\xf0\x9f\x8e\xac.avi"};
    // Some sources leave UTF-8 unencoded; it reads the same.
    QTest::newRow("UTF-8 as it is") << QByteArray("file:///tmp/\xe6\x97\xa5.avi\r\n")
                                    << QList<QByteArray>{"/tmp/\xe6\x97\xa5.avi"};
    QTest::newRow("spaces, percent, plus") << QByteArray("file:///tmp/my%20film%20100%25+.avi\r\n")
                                           << QList<QByteArray>{"/tmp/my film 100%+.avi"};
    QTest::newRow("localhost")
        << QByteArray("file://localhost/tmp/a.avi\r\nfile://LocalHost/tmp/b%E9.avi\r\n")
        << QList<QByteArray>{"/tmp/a.avi", "/tmp/b\xe9.avi"};
    // A file on another machine, a name no file can have, a web address: left out.
    QTest::newRow("not local files")
        << QByteArray(
               "file://server/share/a.avi\r\nfile:///tmp/b.avi%00.txt\r\n"
               "https://example.com/c.avi\r\nfile:///tmp/d.avi\r\n")
        << QList<QByteArray>{"/tmp/d.avi"};
}

void DropTargetTest::urlsBecomeThePathsBytes() {
#ifdef _WIN32
    QSKIP(
        "Windows names files in UTF-16, not in bytes: what a drop names there is "
        "WindowsDropPathTest's");
#endif
    QFETCH(QByteArray, uriList);
    QFETCH(QList<QByteArray>, expected);

    DropWindow f;
    f.recordCalls();
    QMimeData mime;
    mime.setData(QStringLiteral("text/uri-list"), uriList);
    QVERIFY(dragAndDrop(f.window, mime).dropped);
    QCOMPARE(f.calls.size(), size_t(1));
    QCOMPARE(f.calls[0].files, expected);
}

void DropTargetTest::dropWithoutHandler() {
    DropWindow f;
    const DragResult result = dragAndDrop(f.window, localFiles(kThree));
    QVERIFY(result.dropped);
    QCOMPARE(result.action, Qt::CopyAction);
    QVERIFY(!f.window.received(QEvent::Drop));
}

void DropTargetTest::handlerThrows() {
    RecordingMessageBoxes boxes;
    DropWindow f;
    QList<QByteArray> handled;
    const auto handleWith = [&f](auto handler) {
        QObject::disconnect(f.dst, &FileDropTarget::filesDropped, nullptr, nullptr);
        QObject::connect(f.dst, &FileDropTarget::filesDropped, handler);
    };
    handleWith([&](const QList<QByteArray>& files, const QPoint&) {
        for (const QByteArray& file : files) {
            handled << file;
            if (handled.size() == 2) {
                throw kelmo::Error("ファイルが見つかりません");
            }
        }
    });

    const DragResult result = dragAndDrop(f.window, localFiles(kThree));
    QVERIFY(result.dropped);  // finished all the same
    QCOMPARE(result.action, Qt::CopyAction);
    QCOMPARE(handled, utf8(kThree.mid(0, 2)));
    QCOMPARE(boxes.shown.size(), size_t(1));
    QCOMPARE(boxes.shown[0].kind, kelmo::MessageKind::Application);
    QCOMPARE(boxes.shown[0].caption, kelmo::captionFor(kelmo::MessageKind::Application));
    QCOMPARE(boxes.shown[0].text, QStringLiteral("ファイルが見つかりません。"));

    // Any exception is shown; the next drop is handled as usual.
    handleWith(
        [](const QList<QByteArray>&, const QPoint&) { throw std::runtime_error("disk full"); });
    QVERIFY(dragAndDrop(f.window, localFiles(kThree)).dropped);
    QCOMPARE(boxes.texts().value(1), QStringLiteral("disk full."));

    handled.clear();
    handleWith([&](const QList<QByteArray>& files, const QPoint&) { handled = files; });
    QVERIFY(dragAndDrop(f.window, localFiles(kThree)).dropped);
    QCOMPARE(handled, utf8(kThree));
    QCOMPARE(boxes.shown.size(), size_t(2));
    QVERIFY(f.window.acceptDrops());
}

void DropTargetTest::dragsWithFilesAccepted_data() {
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<int>("actions");
    QTest::addColumn<bool>("taken");

    const int copyOrMove = int(Qt::CopyAction | Qt::MoveAction);
    const QList<QUrl> files = localFiles(kThree);
    QTest::newRow("local files") << files << copyOrMove << true;
    QTest::newRow("link only") << files << int(Qt::LinkAction) << true;
    QTest::newRow("web address") << QList<QUrl>{QUrl("https://example.com/a.avi")} << copyOrMove
                                 << false;
    // Windows opens a file on another machine by its UNC path; Linux cannot.
#ifdef _WIN32
    const bool remoteTaken = true;
#else
    const bool remoteTaken = false;
#endif
    QTest::newRow("file on another host")
        << QList<QUrl>{QUrl("file://server/share/a.avi")} << copyOrMove << remoteTaken;
    QTest::newRow("no urls") << QList<QUrl>{} << copyOrMove << false;
    // Only a move is offered: taking it would let the source delete the file.
    QTest::newRow("move only") << files << int(Qt::MoveAction) << false;
}

void DropTargetTest::dragsWithFilesAccepted() {
    QFETCH(QList<QUrl>, urls);
    QFETCH(int, actions);
    QFETCH(bool, taken);

    DropWindow f;
    f.recordCalls();
    const std::unique_ptr<QMimeData> mime = mimeWithUrls(urls);
    if (urls.isEmpty()) {
        mime->setText(QStringLiteral("plain text"));
    }
    const QPoint at(4, 4);
    QDragEnterEvent enter(at, Qt::DropActions(actions), mime.get(), Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QCoreApplication::sendEvent(&f.window, &enter);
    QCOMPARE(enter.isAccepted(), taken);
    // Drags the target does not take are the widget's own business.
    QCOMPARE(f.window.received(QEvent::DragEnter), !taken);
    if (taken) {
        QVERIFY(enter.dropAction() != Qt::MoveAction);
        QDragMoveEvent move(at + QPoint(1, 1), Qt::DropActions(actions), mime.get(), Qt::LeftButton,
                            Qt::NoModifier);
        move.setAccepted(false);
        QCoreApplication::sendEvent(&f.window, &move);
        QVERIFY(move.isAccepted());
        QVERIFY(move.dropAction() != Qt::MoveAction);
        QVERIFY(!f.window.received(QEvent::DragMove));
        QDragLeaveEvent leave;  // ends the drag, as leaving the window would
        QCoreApplication::sendEvent(&f.window, &leave);
    }
    QVERIFY(f.calls.empty());
}

void DropTargetTest::otherEventsReachWidget() {
    DropWindow f;
    f.recordCalls();
    f.window.takesDrags = true;

    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(&f.window, &key);
    QEvent user(QEvent::User);
    QCoreApplication::sendEvent(&f.window, &user);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), QPointF(3, 3), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&f.window, &press);
    QMimeData text;
    text.setText(QStringLiteral("not a file"));
    const DragResult textDrop = dragAndDrop(f.window, text);
    QVERIFY(textDrop.entered);
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&f.window, &enter);
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(&f.window, &leave);

    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::User, QEvent::MouseButtonPress,
                                    QEvent::DragEnter, QEvent::Drop, QEvent::DragLeave}) {
        QVERIFY2(f.window.received(type), qPrintable(QString::number(type)));
    }
    QVERIFY(f.calls.empty());
}

void DropTargetTest::recreatedWindowAcceptsDropsAgain() {
    DropWindow f;
    f.recordCalls();
    QVERIFY(f.window.acceptDrops());

    f.window.dropNativeWindow();
    QCOMPARE(f.dst->hookHandle(), WId(0));
    // Without a window the change is kept for later; the widget is not touched.
    f.dst->setAcceptDrop(false);
    QVERIFY(f.window.acceptDrops());

    f.window.remakeNativeWindow();
    QEvent next(QEvent::User);
    QCoreApplication::sendEvent(&f.window, &next);
    QCOMPARE(f.dst->hookHandle(), f.window.internalWinId());
    QVERIFY(!f.window.acceptDrops());  // the new window got the current setting

    f.dst->setAcceptDrop(true);
    QVERIFY(f.window.acceptDrops());
    QVERIFY(dragAndDrop(f.window, localFiles(kThree), {2, 3}).dropped);
    QCOMPARE(f.calls.size(), size_t(1));
    QCOMPARE(f.calls[0].files, utf8(kThree));
    QCOMPARE(f.calls[0].point, QPoint(2, 3));
}

QTEST_MAIN(DropTargetTest)
#include "FileDropTargetTest.moc"
