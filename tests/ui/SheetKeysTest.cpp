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

    // A question without a message keeps no empty band for it: its buttons stand below the
    // title no further than they stand below a message.
    void aQuestionWithoutAMessageLeavesNoBand()
    {
        QmlScene s;
        QVERIFY(s.load(R"(
import QtQuick
import Halvern.Ui

Item {
    property alias withMessage: withMessage
    property alias bare: bare
    ConfirmationDialog {
        id: withMessage
        objectName: "withMessage"
        cancelName: "withMessageCancel"
        title: "Undo?"
        message: "The files go back."
        actionText: "Undo"
    }
    ConfirmationDialog {
        id: bare
        cancelName: "bareCancel"
        title: "Discard your changes?"
        actionText: "Discard"
    }
}
)", QSize(600, 500)));
        // How far below `above` the named Cancel stands, the card open.
        const auto gapAboveCancel = [&](const char *card, const QString &cancelName, const std::function<QQuickItem *()> &above) -> qreal {
            QObject *dialog = s.root->property(card).value<QObject *>();
            dialog->setProperty("shown", true);
            QQuickItem *cancel = nullptr;
            if (!QTest::qWaitFor([&] { return dialog->property("opened").toBool()
                                             && (cancel = findItem(s.window.contentItem(), cancelName, true)); }, 5000))
                return -1;
            QQuickItem *item = above();
            const qreal gap = cancel->mapToScene(QPointF(0, 0)).y() - item->mapToScene(QPointF(0, item->height())).y();
            s.screenshot(QString::fromLatin1(card));
            dialog->setProperty("shown", false);
            QTest::qWaitFor([&] { return !dialog->property("visible").toBool(); }, 5000);
            return gap;
        };
        const qreal belowMessage = gapAboveCancel("withMessage", "withMessageCancel", [&] {
            return findItem(s.window.contentItem(), QStringLiteral("withMessageMessage"), true);
        });
        QObject *bare = s.root->property("bare").value<QObject *>();
        const qreal belowTitle = gapAboveCancel("bare", "bareCancel", [&] { return bare->property("header").value<QQuickItem *>(); });
        QVERIFY(belowMessage > 0 && belowTitle > 0);
        QVERIFY2(belowTitle <= belowMessage, qPrintable(QStringLiteral("the buttons stand %1 px below the title, %2 px below a message")
                                                             .arg(belowTitle).arg(belowMessage)));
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
