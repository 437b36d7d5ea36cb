#include "CardKeys.h"
#include "QmlScene.h"
#include "TestRegistry.h"

#include "ui/KeyRouter.h"

#include <QTest>

using namespace halvern;
using namespace halvern::test;

namespace {

// A field behind two kinds of sheet: a confirmation and a plain sheet that closes on Escape.
const QByteArray scene = R"(
import QtQuick
import QtQuick.Controls
import Halvern.Ui

Item {
    id: root
    property int confirmed: 0
    property int dismissed: 0
    property alias confirmation: confirmation
    property alias sheet: sheet
    property alias notice: notice
    TextArea { objectName: "field"; width: 200; height: 60; focus: true }
    ConfirmationDialog {
        id: confirmation
        objectName: "confirmation"
        title: "Undo?"
        message: "The files go back."
        actionText: "Undo"
        destructive: true
        onConfirmed: root.confirmed += 1
        onDismissed: root.dismissed += 1
    }
    Popup {
        id: sheet
        parent: Overlay.overlay
        modal: true
        width: 200
        height: 100
        closePolicy: Popup.CloseOnEscape
    }
    NoticeDialog { id: notice; title: "Done" }
}
)";

} // namespace

// Every sheet answers Escape and Return the same way, wherever the keyboard focus stayed.
class SheetKeysTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { KeyRouter::shared(); }

    void returnConfirmsAndEscapeCancels()
    {
        QmlScene s;
        QVERIFY(s.load(scene));
        QObject *confirmation = s.root->property("confirmation").value<QObject *>();
        confirmation->setProperty("shown", true);
        QTRY_VERIFY(confirmation->property("opened").toBool());
        QTest::keyClick(&s.window, Qt::Key_Return);
        QTRY_COMPARE(s.root->property("confirmed").toInt(), 1);
        QTRY_VERIFY(!confirmation->property("visible").toBool());

        confirmation->setProperty("shown", false);
        confirmation->setProperty("shown", true);
        QTRY_VERIFY(confirmation->property("opened").toBool());
        QTest::keyClick(&s.window, Qt::Key_Escape);
        QTRY_VERIFY(!confirmation->property("visible").toBool());
        QCOMPARE(s.root->property("confirmed").toInt(), 1);
        QVERIFY(s.root->property("dismissed").toInt() >= 2);
        QVERIFY2(s.warnings().isEmpty(), qPrintable(s.warnings().join('\n')));
    }

    // Return presses the button the keyboard reached: Tab onto Cancel, then Return, cancels;
    // Tab onto the action, then Return, takes it; with the focus on no button it is the default.
    void returnPressesTheFocusedButton_data()
    {
        QTest::addColumn<QString>("focused");
        QTest::addColumn<int>("confirmed");
        QTest::newRow("Cancel") << "confirmCancel" << 0;
        QTest::newRow("the action") << "confirmAction" << 1;
    }
    void returnPressesTheFocusedButton()
    {
        QFETCH(QString, focused);
        QFETCH(int, confirmed);
        QmlScene s;
        QVERIFY(s.load(scene));
        QObject *confirmation = s.root->property("confirmation").value<QObject *>();
        confirmation->setProperty("shown", true);
        QTRY_VERIFY(confirmation->property("opened").toBool());
        QQuickItem *button = findItem(s.window.contentItem(), focused);
        QVERIFY(button);
        // The ring goes round the dialog's controls; Tab until it is on the button.
        for (int i = 0; i < 6 && !button->hasActiveFocus(); ++i)
            QTest::keyClick(&s.window, Qt::Key_Tab);
        QVERIFY2(button->hasActiveFocus(), "Tab never reached the button");
        QTest::keyClick(&s.window, Qt::Key_Return);
        QTRY_VERIFY(!confirmation->property("visible").toBool());
        QCOMPARE(s.root->property("confirmed").toInt(), confirmed);
        QVERIFY2(s.warnings().isEmpty(), qPrintable(s.warnings().join('\n')));
    }

    // A card cancelled from the keyboard opens again with no button focused: Return is the
    // action's again.
    void aReopenedCardTakesReturnForTheAction()
    {
        QmlScene s;
        QVERIFY(s.load(scene));
        QObject *confirmation = s.root->property("confirmation").value<QObject *>();
        confirmation->setProperty("shown", true);
        QTRY_VERIFY(confirmation->property("opened").toBool());
        QVERIFY(tabOnto(s.window, QStringLiteral("confirmCancel")));
        QTest::keyClick(&s.window, Qt::Key_Return);
        QTRY_VERIFY(!confirmation->property("visible").toBool());
        confirmation->setProperty("shown", false);
        confirmation->setProperty("shown", true);
        QTRY_VERIFY(confirmation->property("opened").toBool());
        QTest::keyClick(&s.window, Qt::Key_Return);
        QTRY_COMPARE(s.root->property("confirmed").toInt(), 1);
        QVERIFY2(s.warnings().isEmpty(), qPrintable(s.warnings().join('\n')));
    }

    // Desktop order on Linux whatever the platform theme: Cancel, then the action at the right
    // (without a theme a button box put the action first).
    void actionStandsRightOfCancel()
    {
        QmlScene s;
        QVERIFY(s.load(scene));
        QObject *confirmation = s.root->property("confirmation").value<QObject *>();
        confirmation->setProperty("shown", true);
        QTRY_VERIFY(confirmation->property("opened").toBool());
        QQuickItem *cancel = findItem(s.window.contentItem(), QStringLiteral("confirmCancel"));
        QQuickItem *action = findItem(s.window.contentItem(), QStringLiteral("confirmAction"));
        QVERIFY(cancel && action);
        QTRY_VERIFY(cancel->width() > 0 && action->width() > 0);
        const QRectF cancelRect = cancel->mapRectToScene(QRectF(0, 0, cancel->width(), cancel->height()));
        const QRectF actionRect = action->mapRectToScene(QRectF(0, 0, action->width(), action->height()));
        QVERIFY2(cancelRect.right() <= actionRect.left(), qPrintable(QStringLiteral("Cancel at %1, the action at %2")
                                                                        .arg(cancelRect.left()).arg(actionRect.left())));
        QCOMPARE(cancelRect.center().y(), actionRect.center().y());
        s.screenshot(QStringLiteral("confirmation"));
        QMetaObject::invokeMethod(cancel, "clicked");
        QTRY_VERIFY(!confirmation->property("visible").toBool());
        QCOMPARE(s.root->property("confirmed").toInt(), 0);
        QVERIFY2(s.warnings().isEmpty(), qPrintable(s.warnings().join('\n')));
    }

    // A plain sheet closes on Escape though the focus stayed in the field behind it, and a
    // notice takes Return as its OK.
    void plainSheetsAndNotices()
    {
        QmlScene s;
        QVERIFY(s.load(scene));
        QQuickItem *field = s.item(QStringLiteral("field"));
        field->forceActiveFocus();
        QObject *sheet = s.root->property("sheet").value<QObject *>();
        QMetaObject::invokeMethod(sheet, "open");
        QTRY_VERIFY(sheet->property("opened").toBool());
        QVERIFY(field->hasActiveFocus());
        QTest::keyClick(&s.window, Qt::Key_Escape);
        QTRY_VERIFY(!sheet->property("visible").toBool());

        QObject *notice = s.root->property("notice").value<QObject *>();
        notice->setProperty("shown", true);
        QTRY_VERIFY(notice->property("opened").toBool());
        QTest::keyClick(&s.window, Qt::Key_Return);
        QTRY_VERIFY(!notice->property("visible").toBool());
        QVERIFY2(s.warnings().isEmpty(), qPrintable(s.warnings().join('\n')));
    }
};

HALVERN_TEST(SheetKeysTest)
#include "SheetKeysTest.moc"
