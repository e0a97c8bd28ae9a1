// Makes the README's pictures, in the language of the environment (LANG): the main window, its
// open pop-up menu and the results window after a batch of several files with one problem.
// Build it (a plain build leaves it out) and run it on a display with the folder to write to;
// scripts/screenshots.sh does both, for Japanese and English:
//   cmake --build --preset dev --target kelmo-screenshots
//   xvfb-run -a build/dev/tools/kelmo-screenshots docs/screenshots/ja
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <string>

#include "core/avi/FourCC.h"
#include "gui/MainWindow.h"
#include "gui/results/BatchReport.h"
#include "gui/results/ResultsWindow.h"

namespace {

bool grab(QScreen& screen, const QRect& area, const QDir& out, const char* name) {
    return screen.grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .save(out.filePath(QString::fromLatin1(name)));
}

kelmo::ResultRow row(const char* path, kelmo::FileResult result, kelmo::CodecFamily family,
                     const char* before, const char* after) {
    kelmo::ResultRow r;
    r.path = path;
    r.result = result;
    if (before != nullptr) {
        r.codes.family = family;
        r.codes.oldHandler = kelmo::FourCCOf(std::string_view(before, 4));
        r.codes.oldCompression = kelmo::FourCCOf(std::string_view(before + 5, 4));
    }
    if (after != nullptr) {
        r.codes.newHandler = kelmo::FourCCOf(std::string_view(after, 4));
        r.codes.newCompression = kelmo::FourCCOf(std::string_view(after + 5, 4));
    }
    return r;
}

// A drop of a few files as a user's might end: patched, already labelled, a DivX ;-) file left
// alone, a text file skipped and one refused.
kelmo::BatchReport exampleBatch() {
    using kelmo::CodecFamily;
    using kelmo::FileResult;
    kelmo::BatchReport report;
    report.rows = {
        row("/home/user/Videos/holiday.avi", FileResult::Patched, CodecFamily::XviD, "XVID/XVID",
            "XVID/DX50"),
        row("/home/user/Videos/lecture.avi", FileResult::Patched, CodecFamily::Mpeg4, "DIVX/DIVX",
            "DIVX/DX50"),
        row("/home/user/Videos/party.avi", FileResult::Unchanged, CodecFamily::XviD, "XVID/DX50",
            "XVID/DX50"),
        row("/home/user/Videos/old/1999.avi", FileResult::LeftAlone, CodecFamily::DivX3,
            "DIV3/DIV3", nullptr),
        row("/home/user/Videos/notes.txt", FileResult::Skipped, CodecFamily::Unrecognised, nullptr,
            nullptr),
        row("/home/user/Videos/camera.avi", FileResult::Refused, CodecFamily::Unrecognised,
            "H264/H264", nullptr),
    };
    report.rows.back().messages = {
        {kelmo::MessageKind::Warning,
         QString::fromStdString(kelmo::UnrecognisedFourCCMessage(kelmo::FourCCOf("H264"))),
         {}}};
    report.counts = {.patched = 2, .unchanged = 1, .leftAlone = 1, .skipped = 1, .refused = 1};
    return report;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("KELMO"));
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    kelmo::MainWindow window;
    window.move(0, 0);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return 1;
    }
    QTest::qWait(300);
    QScreen& screen = *window.screen();
    const QRect frame = window.frameGeometry();
    if (!grab(screen, frame, out, "main-window.png")) {
        return 1;
    }
    window.popupMenu->popup(window.mapToGlobal(QPoint(60, 40)));
    QTest::qWait(500);
    const QRect both = frame.united(window.popupMenu->geometry()).adjusted(0, 0, 2, 2);
    if (!grab(screen, both, out, "main-menu.png")) {
        return 1;
    }
    window.popupMenu->hide();

    kelmo::ResultsWindow results;
    results.setReport(exampleBatch());
    results.showBeside(window, false);
    if (!QTest::qWaitForWindowExposed(&results)) {
        return 1;
    }
    QTest::qWait(300);
    if (!grab(screen, results.frameGeometry(), out, "results-window.png")) {
        return 1;
    }
    return 0;
}
