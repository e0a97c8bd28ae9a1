// The reference for the window program's cold start: a bare Qt window of the same size, with
// nothing else to do. bench/run.sh times both from the start of the process to the window
// being shown on the X display.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.setFixedSize(115, 96);
    window.show();
    return QApplication::exec();
}
