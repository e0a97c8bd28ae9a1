// What a drop names on Windows: the native path in UTF-8, drive and UNC paths alike. The
// Linux rules (bytes of the file system, no other host) are FileDropTargetTest's.
#include <QTest>
#include <QUrl>

#include "widgets/FileDropTarget.h"
#include "widgets/PathText.h"

class WindowsDropPathTest : public QObject {
    Q_OBJECT

private slots:
    void localFilePath_data() {
        QTest::addColumn<QByteArray>("uri");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("drive, non-ASCII folder and name")
            << QByteArray("file:///C:/%E3%83%93%E3%83%87%E3%82%AA/%C3%A4.avi")
            << QByteArray("C:\\\xe3\x83\x93\xe3\x83\x87\xe3\x82\xaa\\\xc3\xa4.avi");
        QTest::newRow("UNC") << QByteArray("file://server/share/films/a.avi")
                             << QByteArray("\\\\server\\share\\films\\a.avi");
        QTest::newRow("space and percent") << QByteArray("file:///D:/my%20film%20100%25.AVI")
                                           << QByteArray("D:\\my film 100%.AVI");
        QTest::newRow("another scheme") << QByteArray("https://example.com/c.avi") << QByteArray();
        QTest::newRow("a NUL in the name") << QByteArray("file:///C:/b.avi%00.txt") << QByteArray();
    }
    void localFilePath() {
        QFETCH(QByteArray, uri);
        QFETCH(QByteArray, path);
        QCOMPARE(kelmo::LocalFilePath(QUrl::fromEncoded(uri)), path);
    }

    // The core's UTF-8 and Qt's text name the same file both ways, "/" turned round.
    void pathTextRoundTrip() {
        const QString text = QStringLiteral("C:/\u30d3\u30c7\u30aa/\u00e4.avi");
        const std::string bytes = kelmo::PathBytes(text);
        QCOMPARE(QByteArray::fromStdString(bytes),
                 QByteArray("C:\\\xe3\x83\x93\xe3\x83\x87\xe3\x82\xaa\\\xc3\xa4.avi"));
        QCOMPARE(kelmo::PathText(bytes), QStringLiteral("C:\\\u30d3\u30c7\u30aa\\\u00e4.avi"));
    }
};

QTEST_GUILESS_MAIN(WindowsDropPathTest)
#include "WindowsDropPathTest.moc"
