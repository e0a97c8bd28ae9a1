#include <QDir>
#include <QFile>
#include <QLineEdit>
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

    // Enter on a name typed into the name field: a folder is entered, as in any file dialog,
    // and nothing is taken; a file is taken.
    void typedNameOpensAFolderAndTakesAFile_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("taken");
        QTest::newRow("a folder") << QStringLiteral("folder") << false;
        QTest::newRow("a file") << QStringLiteral("a.avi") << true;
    }
    void typedNameOpensAFolderAndTakesAFile() {
        QFETCH(QString, typed);
        QFETCH(bool, taken);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        QFile file(dir.filePath(QStringLiteral("a.avi")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        FileAndFolderDialog dialog(nullptr, QStringLiteral("Check"), dir.path(),
                                   QStringLiteral("All (*)"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name != nullptr);
        name->setFocus();
        QTest::keyClicks(name, typed);
        QTest::keyClick(name, Qt::Key_Return);

        QCOMPARE(dialog.isVisible(), !taken);
        QCOMPARE(dialog.chosen(), taken ? QStringList{dir.filePath(typed)} : QStringList{});
        if (!taken) {
            QCOMPARE(QDir(dialog.directory()).canonicalPath(),
                     QDir(dir.filePath(typed)).canonicalPath());
        }
        dialog.close();
    }
};

QTEST_MAIN(FileAndFolderDialogTest)
#include "FileAndFolderDialogTest.moc"
