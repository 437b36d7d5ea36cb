#include "QmlScene.h"
#include "TestRegistry.h"

#include "ui/KeyRouter.h"

#include <QSignalSpy>
#include <QTest>

using namespace halvern;
using namespace halvern::test;

namespace {

// A field that takes Escape and Return itself, and a menu; behind them a confirmation.
const QByteArray scene = R"(
import QtQuick
import QtQuick.Controls
import Halvern.Ui

Item {
    id: root
    property int confirmed: 0
    property int picked: 0
    property int fieldEscapes: 0
    property alias confirmation: confirmation
    property alias menu: menu
    TextField {
        objectName: "field"
        width: 200
        focus: true
        Keys.onEscapePressed: root.fieldEscapes += 1
    }
    ConfirmationDialog {
        id: confirmation
        title: "Undo?"
        actionText: "Undo"
        onConfirmed: root.confirmed += 1
    }
    Menu {
        id: menu
        MenuItem { text: "Pick"; onTriggered: root.picked += 1 }
    }
}
)";

} // namespace

// The one filter that routes Escape and Return: an open menu comes before the sheets behind
// it and before the field that had the focus.
class KeyRouterTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { KeyRouter::shared(); }

    // Return in a menu over a confirmation picks the menu's item; the card's action waits.
    void returnWithAMenuOpenIsTheMenus()
    {
        QmlScene s;
        QVERIFY(s.load(scene));
        QObject *confirmation = s.root->property("confirmation").value<QObject *>();
        confirmation->setProperty("shown", true);
        QTRY_VERIFY(confirmation->property("opened").toBool());
        QObject *menu = s.root->property("menu").value<QObject *>();
        QMetaObject::invokeMethod(menu, "open");
        QTRY_VERIFY(menu->property("opened").toBool());
        menu->setProperty("currentIndex", 0);
        QTest::keyClick(&s.window, Qt::Key_Return);
        QTRY_COMPARE(s.root->property("picked").toInt(), 1);
        QCOMPARE(s.root->property("confirmed").toInt(), 0);
        QVERIFY(confirmation->property("visible").toBool());
        QVERIFY2(s.warnings().isEmpty(), qPrintable(s.warnings().join('\n')));
    }

    // Escape closes the open menu and is told once; the field that kept the focus (a menu
    // opened by the mouse does not always take it) does not hear that Escape as well.
    void escapeThatClosesAMenuEndsThere()
    {
        QmlScene s;
        QVERIFY(s.load(scene));
        QQuickItem *field = s.item(QStringLiteral("field"));
        field->forceActiveFocus();
        QSignalSpy escaped(&KeyRouter::shared(), &KeyRouter::menusEscaped);
        QObject *menu = s.root->property("menu").value<QObject *>();
        menu->setProperty("focus", false);
        QMetaObject::invokeMethod(menu, "open");
        QTRY_VERIFY(menu->property("opened").toBool());
        QVERIFY(field->hasActiveFocus());
        QTest::keyClick(&s.window, Qt::Key_Escape);
        QTRY_VERIFY(!menu->property("visible").toBool());
        QCOMPARE(escaped.size(), 1);
        QVERIFY(field->hasActiveFocus());
        QCOMPARE(s.root->property("fieldEscapes").toInt(), 0);
        // The next Escape is the field's.
        QTest::keyClick(&s.window, Qt::Key_Escape);
        QTRY_COMPARE(s.root->property("fieldEscapes").toInt(), 1);
        QVERIFY2(s.warnings().isEmpty(), qPrintable(s.warnings().join('\n')));
    }
};

HALVERN_TEST(KeyRouterTest)
#include "KeyRouterTest.moc"
