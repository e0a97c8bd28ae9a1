/*
 * Checks where kelmo::PlaceOnScreens puts a window frame whose wanted position may lie partly or
 * wholly off the screens. Each data row gives the screen areas, a wanted top-left corner and the
 * corner expected back, and the test makes one call per row with the same frame size. The areas
 * are plain rectangles passed as arguments, so no real monitor affects the results.
 */
#include <QTest>

#include "widgets/ScreenPlacement.h"

using Areas = QList<QRect>;

namespace {

// A 1280x800 screen with a 24-pixel panel at its top, and a 1920x1080 one to its left whose
// top is 100 pixels higher.
const QRect kMain(0, 24, 1280, 776);
const QRect kLeft(-1920, -100, 1920, 1080);
// The main window's frame under a window manager with a 20-pixel title bar.
const QSize kFrame(117, 117);

}  // namespace

class ScreenPlacementTest : public QObject {
    Q_OBJECT

private slots:
    void frameEndsWhollyOnTheNearestScreen_data() {
        QTest::addColumn<Areas>("areas");
        QTest::addColumn<QPoint>("wanted");
        QTest::addColumn<QPoint>("placed");
        QTest::newRow("on the screen") << Areas{kMain} << QPoint(40, 60) << QPoint(40, 60);
        // The furthest corner that still fits is the screen edge less the frame: 0 + 1280 - 117 =
        // 1163 and 24 + 776 - 117 = 683.
        QTest::newRow("touching the bottom right corner")
            << Areas{kMain} << QPoint(1163, 683) << QPoint(1163, 683);
        QTest::newRow("beyond the bottom right corner")
            << Areas{kMain} << QPoint(3000, 2000) << QPoint(1163, 683);
        QTest::newRow("9x10 pixels left on the screen")
            << Areas{kMain} << QPoint(1271, 790) << QPoint(1163, 683);
        QTest::newRow("title bar under the panel")
            << Areas{kMain} << QPoint(300, 0) << QPoint(300, 24);
        QTest::newRow("above and left of the screen")
            << Areas{kMain} << QPoint(-500, -500) << QPoint(0, 24);
        QTest::newRow("on the left monitor")
            << Areas{kMain, kLeft} << QPoint(-1200, -90) << QPoint(-1200, -90);
        // Columns -50 to -1 lie on the left screen and 0 to 66 on the main one, so no part is
        // hidden and the frame may stay.
        QTest::newRow("across both monitors")
            << Areas{kMain, kLeft} << QPoint(-50, 200) << QPoint(-50, 200);
        QTest::newRow("left monitor unplugged")
            << Areas{kMain} << QPoint(-1200, -90) << QPoint(0, 24);
        // The left screen ends at x = 0 and y = 980, so the frame moves to 0 - 117 = -117 and 980
        // - 117 = 863.
        QTest::newRow("mostly on the left monitor, partly below both")
            << Areas{kMain, kLeft} << QPoint(-100, 930) << QPoint(-117, 863);
        QTest::newRow("off both, nearer the left monitor")
            << Areas{kMain, kLeft} << QPoint(-3000, 300) << QPoint(-1920, 300);
        QTest::newRow("off both, nearer the main screen")
            << Areas{kMain, kLeft} << QPoint(2000, 300) << QPoint(1163, 300);
        QTest::newRow("screen smaller than the frame")
            << Areas{QRect(0, 0, 100, 80)} << QPoint(30, 30) << QPoint(0, 0);
        QTest::newRow("no screen") << Areas{} << QPoint(3000, 2000) << QPoint(3000, 2000);
    }
    void frameEndsWhollyOnTheNearestScreen() {
        QFETCH(Areas, areas);
        QFETCH(QPoint, wanted);
        QFETCH(QPoint, placed);
        QCOMPARE(kelmo::PlaceOnScreens(areas, kFrame, wanted), placed);
    }
};

QTEST_GUILESS_MAIN(ScreenPlacementTest)
#include "ScreenPlacementTest.moc"
