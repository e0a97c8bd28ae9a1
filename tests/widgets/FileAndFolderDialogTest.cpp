#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "widgets/FileAndFolderDialog.h"

using kelmo::FileAndFolderDialog;

class FileAndFolderDialogTest : public QObject {
    Q_OBJECT

private slots:
    // Open with a folder selected takes the folder (Qt's own dialog would enter it), also
    // with files beside it. (A name that does not exist is Qt's: it says so in a box.)
    void takesWhatIsSelected_data() {
        QTest::addColumn<QStringList>("selected");
        QTest::newRow("a folder") << QStringList{"folder"};
        QTest::newRow("a file") << QStringList{"a.avi"};
        QTest::newRow("a file and a folder") << QStringList{"a.avi", "folder"};
    }
    void takesWhatIsSelected() {
        QFETCH(QStringList, selected);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        QFile file(dir.filePath(QStringLiteral("a.avi")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        FileAndFolderDialog dialog(nullptr, QStringLiteral("Check"), dir.path(),
                                   QStringLiteral("All (*)"));
        dialog.show();
        QStringList quoted;
        for (const QString& name : selected) {
            quoted << u'"' + name + u'"';
        }
        dialog.selectFile(selected.size() == 1 ? selected.front() : quoted.join(u' '));
        dialog.accept();

        QStringList expected;
        for (const QString& name : selected) {
            expected << dir.filePath(name);
        }
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.chosen(), expected);
        dialog.close();
    }
};

QTEST_MAIN(FileAndFolderDialogTest)
#include "FileAndFolderDialogTest.moc"
