// Drags files from another process, as a file manager does, for the tests that start the real
// program on an X server of their own (tests/gui/XSession.sh drives it with xdotool):
//   kelmo-dragsource [--at X,Y] [--timeout SECONDS] URI...
// shows a small window at X,Y (400,300 unless told) and, when the left button goes down on
// it, starts a drag that offers the URIs as text/uri-list, copy only. The list carries the
// arguments byte for byte, one to a line: a URI whose escapes stand for a name that is not
// UTF-8 (file:///x/caf%E9.avi) must reach the target as it was given, which a round trip
// through QUrl would not promise.
//   kelmo-dragsource --grab FILE [WINDOW]
// saves a picture of the whole screen, or of the X window WINDOW (an id, 0x… or decimal), as
// FILE (PNG) and ends.
//   kelmo-dragsource --clipboard
// prints the text on the clipboard, as another program pasting it would get it, and ends
// (exit 1 when there is none).
//
// What the drag goes through is written to stdout, a line at a time, for the script to wait
// on: "dragging" when it starts, "action copy" or "action none" whenever the window under the
// pointer changes its answer, then one of "dropped copy" (exit 0), "ignored" (exit 1, dropped
// where nothing took it, or cancelled) or "timed out" (exit 3, when the whole run takes longer
// than the timeout, 20 s unless told). Exit 2 for a bad command line.
#include <unistd.h>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

const char* actionName(Qt::DropAction action) {
    switch (action) {
        case Qt::CopyAction:
            return "copy";
        case Qt::MoveAction:
            return "move";
        case Qt::LinkAction:
            return "link";
        default:
            return "none";
    }
}

class DragSource : public QWidget {
public:
    explicit DragSource(QByteArray uriList) : uriList_(std::move(uriList)) {
        setWindowTitle(QStringLiteral("kelmo-dragsource"));
        setFixedSize(120, 80);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("Drag me"), this));
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || started_) {
            return;
        }
        started_ = true;
        auto* data = new QMimeData;
        data->setData(QStringLiteral("text/uri-list"), uriList_);
        QPointer<QDrag> drag = new QDrag(this);
        drag->setMimeData(data);
        connect(drag, &QDrag::actionChanged, this, [](Qt::DropAction action) {
            say(("action " + std::string(actionName(action))).c_str());
        });
        say("dragging");
        const Qt::DropAction result = drag->exec(Qt::CopyAction, Qt::CopyAction);
        // The target asks for the data only after the drop, and tells the source once it has
        // what it needs; only then does the drag object go. Ending before that would leave a
        // target that reads the list after the button went up with nothing to read.
        auto finish = [result] {
            if (result == Qt::IgnoreAction) {
                say("ignored");
                QCoreApplication::exit(1);
            } else {
                say(("dropped " + std::string(actionName(result))).c_str());
                QCoreApplication::exit(0);
            }
        };
        if (drag.isNull()) {
            finish();
        } else {
            connect(drag, &QObject::destroyed, this, finish);
        }
    }

private:
    QByteArray uriList_;
    bool started_ = false;
};

int usage() {
    std::fprintf(stderr,
                 "usage: kelmo-dragsource [--at X,Y] [--timeout SECONDS] URI...\n"
                 "       kelmo-dragsource --grab FILE [WINDOW]\n"
                 "       kelmo-dragsource --clipboard\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QPoint at(400, 300);
    int timeoutSeconds = 20;
    QByteArray uriList;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--grab" && i + 1 < argc && i + 3 >= argc) {
            const QString file = QString::fromLocal8Bit(argv[i + 1]);
            bool ok = true;
            const WId window = i + 2 < argc ? QByteArray(argv[i + 2]).toULongLong(&ok, 0) : 0;
            if (!ok) {
                return usage();
            }
            return QGuiApplication::primaryScreen()->grabWindow(window).save(file, "PNG") ? 0 : 1;
        }
        if (arg == "--clipboard" && argc == 2) {
            // The owner answers through this process's event loop.
            QString text;
            QTimer::singleShot(0, [&] {
                text = QGuiApplication::clipboard()->text();
                QApplication::quit();
            });
            QApplication::exec();
            std::fwrite(text.toUtf8().constData(), 1,
                        static_cast<std::size_t>(text.toUtf8().size()), stdout);
            return text.isEmpty() ? 1 : 0;
        }
        if (arg == "--at" && i + 1 < argc) {
            const QList<QByteArray> xy = QByteArray(argv[++i]).split(',');
            bool xOk = false;
            bool yOk = false;
            if (xy.size() == 2) {
                at = {xy[0].toInt(&xOk), xy[1].toInt(&yOk)};
            }
            if (!xOk || !yOk) {
                return usage();
            }
        } else if (arg == "--timeout" && i + 1 < argc) {
            bool ok = false;
            timeoutSeconds = QByteArray(argv[++i]).toInt(&ok);
            if (!ok || timeoutSeconds <= 0) {
                return usage();
            }
        } else if (arg.startsWith("--")) {
            return usage();
        } else {
            // text/uri-list: one URI a line, each line ended by CR LF.
            uriList += arg + "\r\n";
        }
    }
    if (uriList.isEmpty()) {
        return usage();
    }

    // The drag runs an event loop of its own that a test's broken target could keep going
    // for ever; the timer fires inside it as well, and ends the process whatever state the
    // drag is in (the server drops the pointer grab with the connection).
    QTimer::singleShot(timeoutSeconds * 1000, [] {
        say("timed out");
        _exit(3);
    });

    DragSource window(uriList);
    window.move(at);
    window.show();
    return QApplication::exec();
}
