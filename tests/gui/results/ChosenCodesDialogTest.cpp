#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <optional>

#include "core/avi/FourCC.h"
#include "gui/results/ChosenCodesDialog.h"

using kelmo::ChosenCodesDialog;

class ChosenCodesDialogTest : public QObject {
    Q_OBJECT

private slots:
    // What is typed is written exactly, or marked with the reason and not offered: OK stays
    // off while a field is wrong or all are empty. An empty field keeps the file's own.
    void typedCodesAreCheckedBeforeOk_data() {
        QTest::addColumn<QString>("handler");
        QTest::addColumn<QString>("compression");
        QTest::addColumn<QString>("bitCount");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("marked");  // the object name of the marked field
        QTest::newRow("both codes") << "AVC1"
                                    << "AVC1"
                                    << "" << true << "";
        QTest::newRow("handler alone") << "X264"
                                       << ""
                                       << "" << true << "";
        QTest::newRow("a code with a space") << "MP4 "
                                             << ""
                                             << "" << true << "";
        QTest::newRow("bit count alone") << ""
                                         << ""
                                         << "16" << true << "";
        QTest::newRow("nothing typed") << ""
                                       << ""
                                       << "" << false << "";
        QTest::newRow("too short") << "AB"
                                   << "AVC1"
                                   << "" << false << "handler";
        QTest::newRow("too long") << "AVC1"
                                  << "TOOLONGCODE"
                                  << "" << false << "compression";
        QTest::newRow("not ASCII") << "日本"
                                   << ""
                                   << "" << false << "handler";
        QTest::newRow("four spaces") << "    "
                                     << ""
                                     << "" << false << "handler";
        QTest::newRow("bit count 0") << "AVC1"
                                     << ""
                                     << "0" << false << "bitCount";
        QTest::newRow("bit count 256") << "AVC1"
                                       << ""
                                       << "256" << false << "bitCount";
        QTest::newRow("bit count abc") << ""
                                       << ""
                                       << "abc" << false << "bitCount";
    }
    void typedCodesAreCheckedBeforeOk() {
        QFETCH(QString, handler);
        QFETCH(QString, compression);
        QFETCH(QString, bitCount);
        QFETCH(bool, offered);
        QFETCH(QString, marked);
        ChosenCodesDialog dialog(3);
        dialog.handler->setText(handler);
        dialog.compression->setText(compression);
        dialog.bitCount->setText(bitCount);

        QCOMPARE(dialog.buttons->button(QDialogButtonBox::Ok)->isEnabled(), offered);
        QCOMPARE(dialog.codes().has_value(), offered);
        for (QLineEdit* field : {dialog.handler, dialog.compression, dialog.bitCount}) {
            const bool isMarked = field->property("invalid").toBool();
            QCOMPARE(isMarked, field->objectName() == marked);
            // A marked field says why; the others say what an empty one means.
            QVERIFY(!field->toolTip().isEmpty());
        }
        if (offered) {
            const kelmo::ChosenCodes codes = *dialog.codes();
            QCOMPARE(codes.handler.has_value(), !handler.isEmpty());
            if (codes.handler) {
                QCOMPARE(*codes.handler, kelmo::FourCCOf(handler.toStdString()));
            }
            QCOMPARE(codes.compression.has_value(), !compression.isEmpty());
            QCOMPARE(codes.bitCount.has_value(), !bitCount.isEmpty());
            if (codes.bitCount) {
                QCOMPARE(int(*codes.bitCount), bitCount.toInt());
            }
        }
    }
};

QTEST_MAIN(ChosenCodesDialogTest)
#include "ChosenCodesDialogTest.moc"
