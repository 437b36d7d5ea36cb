/*
 * Puts the chat's activity views on an offscreen window and checks how they look and what they
 * answer. In the permission tests a request goes to PermissionCenter::shared(), a bar with the
 * same conversation id appears, and a click or key press on the window sends an answer that comes
 * back in Asker's reply. InlineView turns a snippet of QML into such a window, and barText
 * supplies the bar inside it. The broker is shared by these tests, so each request has to be
 * answered before the next test starts, or its bar would find an old request waiting.
 */
#include "PermissionFixture.h"
#include "TestRegistry.h"

#include "OffscreenQml.h"
#include "QmlLoad.h"
#include "QuickItems.h"

#include "agent/core/AgentToolError.h"
#include "agent/core/PermissionCenter.h"
#include "platform/i18n/Localization.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Statically linked QML plugins are dropped by the linker unless something refers to them; without
// these two lines the module imports would not resolve.
Q_IMPORT_QML_PLUGIN(Halvern_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Halvern_UiPlugin)

using namespace halvern;

namespace {

// One id for both sides: requests carry it as a QUuid and the bars as QML text, so a bar shows the
// requests made here.
const QString conversationText = QStringLiteral("6F1C2A8E-3B1D-4C55-9A0E-2D7B9E4F1A10");

using test::Asker;

// The ordinary shell title and a pattern that can be saved as a rule make the bar offer all three
// answers, which the layout test relies on.
PermissionRequest sampleRequest()
{
    return test::shellPermissionRequest(QUuid(conversationText), QStringLiteral("call-1"),
                                        permissionTitleKey(QStringLiteral("shell"), false),
                                        QStringLiteral("npm test"), QStringLiteral("npm test*"));
}

// QML text with the chat module imported, loaded from a file of its own into a shown, active
// window.
struct InlineView : test::OffscreenQml {
    // Holds Inline.qml while the view lives and deletes it with the view.
    QTemporaryDir dir;

    // The body follows the import lines directly, so it must be exactly one root object. Returns
    // false when the file can't be opened, the base class can't load it, or the window does not
    // become active; key presses and focus need an active window.
    bool load(const QByteArray &body, QSize size)
    {
        QFile file(dir.filePath(QStringLiteral("Inline.qml")));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Layouts\nimport Halvern.Chat\n" + body);
        // Closing flushes the text to disk before the engine reads the file by its URL.
        file.close();
        // The base name is spelled out because this load hides the inherited one.
        return OffscreenQml::load(QUrl::fromLocalFile(file.fileName()).toString(), {}, size, false)
               && QTest::qWaitForWindowActive(&window);
    }
};

// A permission bar of the sample conversation, as QML text.
QByteArray barText(const QByteArray &properties)
{
    // The given bindings come first and a semicolon follows them, so "width: 600" becomes
    // "PermissionBar { width: 600; conversationID: '...' }". At least one binding has to be
    // passed.
    return "PermissionBar { " + properties + "; conversationID: '" + conversationText.toUtf8() + "' }";
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the rows for the test
// of the same name.
class ActivityViewsTest : public QObject {
    Q_OBJECT
private slots:
    void viewsLoadWithoutWarnings_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QVariantMap>("properties");
        // The map holds the properties a view is loaded with; views that are checked in their
        // default state get an empty one.
        QTest::newRow("permission bar") << "Halvern.Chat/PermissionBar" << QVariantMap{{"conversationID", conversationText}};
        QTest::newRow("banner") << "Halvern.Chat/BypassPermissionsBanner" << QVariantMap{{"mode", "fullTrust"}};
        QTest::newRow("reasoning row") << "Halvern.Chat/ReasoningRow" << QVariantMap{};
        QTest::newRow("reasoning card") << "Halvern.Chat/ReasoningCard" << QVariantMap{};
        QTest::newRow("tool card") << "Halvern.Chat/ToolCallCard" << QVariantMap{};
        QTest::newRow("tool group") << "Halvern.Chat/ToolCallGroup" << QVariantMap{};
        QTest::newRow("preview") << "Halvern.Chat/ActivityPreview" << QVariantMap{};
    }
    void viewsLoadWithoutWarnings()
    {
        QFETCH(QString, url);
        QFETCH(QVariantMap, properties);
        const QStringList warnings = test::loadQmlAndCollectWarnings(url, properties);
        // The warnings are joined one per line so that a failure names them all.
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        // The preview leaves a sample request waiting; answer it so the next test starts clean.
        if (const auto pending = PermissionCenter::shared().pendingRequest(QUuid(conversationText)))
            PermissionCenter::shared().reply(PermissionReply::reject, pending->id);
    }

    // Each button of the bar hands its answer to the broker; "always" shows only where a rule
    // would be saved.
    void barButtonsAnswer_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("titleKey");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("alwaysShown");
        // The expected answer travels as an int and is cast back to PermissionReply before the
        // comparison.
        QTest::addColumn<int>("reply");
        const QString shellTitle = permissionTitleKey(QStringLiteral("shell"), false);
        QTest::newRow("reject") << "permissionReject" << shellTitle << "npm test*" << true << int(PermissionReply::reject);
        QTest::newRow("always") << "permissionAlways" << shellTitle << "npm test*" << true << int(PermissionReply::always);
        QTest::newRow("once") << "permissionOnce" << shellTitle << "npm test*" << true << int(PermissionReply::once);
        // The pattern is the same as in the rows above, so here the title key alone must hide
        // "always".
        QTest::newRow("dangerous") << "permissionOnce" << "agent.permission.dangerous.title" << "npm test*" << false
                                   << int(PermissionReply::once);
        // The opposite case: an ordinary title, but a pattern equal to neverRuleKey(), which must
        // hide "always" as well.
        QTest::newRow("never key") << "permissionReject" << shellTitle << neverRuleKey() << false
                                   << int(PermissionReply::reject);
    }
    void barButtonsAnswer()
    {
        QFETCH(QString, button);
        QFETCH(QString, titleKey);
        QFETCH(QString, pattern);
        QFETCH(bool, alwaysShown);
        QFETCH(int, reply);
        InlineView view;
        QVERIFY(view.load(barText("width: 600"), QSize(640, 200)));
        QQuickItem *root = view.root;

        Asker asker;
        PermissionRequest request = test::shellPermissionRequest(QUuid(conversationText), QStringLiteral("call-1"),
                                                                 titleKey, QStringLiteral("npm test"), pattern);
        auto task = asker.start(PermissionCenter::shared(), request);
        QTRY_VERIFY(root->isVisible());
        // An item counts as visible only when its parents are too, so this is read after the bar
        // itself has appeared.
        QCOMPARE(root->findChild<QQuickItem *>("permissionAlways")->isVisible(), alwaysShown);
        auto *target = root->findChild<QQuickItem *>(button);
        // Layouts size their children some time after they are shown; a click computed from a zero
        // width would miss the button.
        QTRY_VERIFY(target->width() > 0);
        QTest::qWait(50); // let the layout place the row before clicking
        // Mouse events take window coordinates, and scene coordinates are the same thing for items
        // in this window.
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&view.window, Qt::LeftButton, {}, centre.toPoint());
        // The answer may reach the asker through the event loop, so it is polled instead of read
        // once.
        QTRY_COMPARE(asker.reply, PermissionReply(reply));
        QTRY_VERIFY(!root->isVisible());
    }

    // The bar is made hidden in the bottom area's layout and shown by the request: on its first
    // show and on later ones, Deny, Always allow and Allow once are all there, each inside the
    // bar, in that order, none covering another.
    void barShowsEveryAnswerFromItsFirstShow()
    {
        InlineView view;
        QVERIFY(view.load("ColumnLayout { width: 640; spacing: 0\n" + barText("objectName: 'bar'; Layout.fillWidth: true")
                              + " }",
                          QSize(640, 300)));
        auto *bar = view.root->findChild<QQuickItem *>("bar");
        QVERIFY(!bar->isVisible());

        // The first round covers the bar's first show, the second a show after it was answered and
        // hidden.
        for (int show = 0; show < 2; ++show) {
            Asker asker;
            auto task = asker.start(PermissionCenter::shared(), sampleRequest());
            QTRY_VERIFY(bar->isVisible());
            QTest::qWait(30);
            // The bar and its buttons are all mapped to the scene, so their rectangles can be
            // compared directly.
            const QRectF frame = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
            QList<QRectF> rects;
            for (const char *name : {"permissionReject", "permissionAlways", "permissionOnce"}) {
                auto *button = bar->findChild<QQuickItem *>(name);
                QVERIFY2(button && button->isVisible(), name);
                const QRectF rect = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
                // Catches buttons that count as visible but were squeezed to almost nothing by the
                // layout.
                QVERIFY2(rect.width() > 20 && rect.height() > 10, name);
                QVERIFY2(frame.contains(rect), name);
                // The previous button must end where this one starts or earlier: if Deny spans 10
                // to 90, Always allow may start at 90 but not at 89.
                if (!rects.isEmpty())
                    QVERIFY2(rects.last().right() <= rect.left(), name);
                rects.append(rect);
            }
            QCOMPARE(bar->findChild<QQuickItem *>("permissionReject")->property("text").toString(),
                     localized(QStringLiteral("agent.permission.reject")));
            // Deny stays at the leading end of the bar.
            QVERIFY(rects.first().left() - frame.left() < 40);
            test::clickCentre(bar->findChild<QQuickItem *>("permissionReject"));
            QTRY_COMPARE(asker.reply, PermissionReply::reject);
            // The bar has to be gone before the next round, or that round would not test a new
            // show.
            QTRY_VERIFY(!bar->isVisible());
        }
    }

    // Escape with a menu open closes the menu, wherever the focus is, and refuses the waiting
    // request; without a request it only closes the menu.
    void escapeClosesAMenuAndRefuses_data()
    {
        QTest::addColumn<bool>("waiting");
        QTest::newRow("request waiting") << true;
        QTest::newRow("nothing waiting") << false;
    }
    void escapeClosesAMenuAndRefuses()
    {
        QFETCH(bool, waiting);
        InlineView view;
        QVERIFY(view.load("Item { width: 640; height: 400\n"
                          "  TextField { objectName: 'composer'; width: 300 }\n"
                          "  Menu { objectName: 'menu'; MenuItem { text: 'One' } MenuItem { text: 'Two' } }\n"
                              + barText("objectName: 'bar'; y: 200; width: 600") + " }",
                          QSize(640, 400)));
        QQuickItem *root = view.root;
        QQuickWindow &window = view.window;

        Asker asker;
        // Optional because only the "request waiting" row starts a request; the task then lives
        // until the test ends.
        std::optional<QCoro::Task<>> task;
        if (waiting) {
            task.emplace(asker.start(PermissionCenter::shared(), sampleRequest()));
            QTRY_VERIFY(root->findChild<QQuickItem *>("bar")->isVisible());
        }
        // A Menu is a popup and not an Item, so it is looked up as a plain QObject and driven by
        // method and property names.
        auto *menu = root->findChild<QObject *>("menu");
        QMetaObject::invokeMethod(menu, "open");
        QTRY_VERIFY(menu->property("visible").toBool());
        // The focus went back to a text field, as a click there would take it.
        root->findChild<QQuickItem *>("composer")->forceActiveFocus();
        QTest::keyClick(&window, Qt::Key_Escape);
        QTRY_VERIFY(!menu->property("visible").toBool());
        if (waiting) {
            QTRY_COMPARE(asker.reply, PermissionReply::reject);
        } else {
            // Something that should not happen can't be polled for, so the event loop gets a
            // moment before the broker is checked for a request.
            QTest::qWait(20);
            QVERIFY(!PermissionCenter::shared().pendingRequest(QUuid(conversationText)));
        }
    }

    // Return approves only while no text field has the focus; Escape rejects.
    void returnKeyRespectsTextFocus()
    {
        InlineView view;
        QVERIFY(view.load("Column { width: 600\n  TextField { objectName: 'composer'; width: 300 }\n"
                              + barText("objectName: 'bar'; width: 600") + " }",
                          QSize(640, 400)));
        QQuickItem *root = view.root;
        QQuickWindow &window = view.window;

        Asker asker;
        auto task = asker.start(PermissionCenter::shared(), sampleRequest());
        QTRY_VERIFY(root->findChild<QQuickItem *>("bar")->isVisible());

        auto *composer = root->findChild<QQuickItem *>("composer");
        composer->forceActiveFocus();
        QTest::keyClick(&window, Qt::Key_Return);
        // Leaves time for a wrong approval to arrive; the reply must still be empty afterwards.
        QTest::qWait(20);
        QVERIFY(!asker.reply);

        // Takes the focus off the text field and gives it to the window's content item, so the
        // same key now counts as an approval.
        composer->setFocus(false);
        window.contentItem()->forceActiveFocus();
        QTest::keyClick(&window, Qt::Key_Return);
        QTRY_COMPARE(asker.reply, PermissionReply::once);

        // A second asker starts with an empty reply. The focus is still on the content item, so
        // this Escape is pressed outside the text field.
        Asker second;
        auto task2 = second.start(PermissionCenter::shared(), sampleRequest());
        QTest::keyClick(&window, Qt::Key_Escape);
        QTRY_COMPARE(second.reply, PermissionReply::reject);
    }

    // An open to-do card lays its rows out one below the other, however it came to be shown:
    // made on screen, made hidden and shown later (a chat reopened at launch), or made narrow
    // and widened.
    void todoRowsStack_data()
    {
        QTest::addColumn<QString>("start");
        QTest::newRow("shown") << "shown";
        QTest::newRow("shown later") << "hidden";
        QTest::newRow("widened later") << "narrow";
    }
    void todoRowsStack()
    {
        QFETCH(QString, start);
        InlineView view;
        // The start value sets the holder's first state: "hidden" makes it invisible at width 600,
        // "narrow" visible at width 0, and "shown" visible at width 600. The card takes its width
        // from the holder.
        QVERIFY(view.load("Item { width: 640; height: 400\n"
                          "  Item { objectName: 'holder'; visible: " + QByteArray(start == u"hidden" ? "false" : "true")
                              + "; width: " + QByteArray(start == u"narrow" ? "0" : "600") + "; height: 400\n"
                          "    ToolCallCard { objectName: 'card'; width: parent.width\n"
                          "      model: ToolCallCardModel { name: 'todowrite'; expanded: true\n"
                          "        input: '{\"todos\": [{\"content\": \"Read the notes\", \"status\": \"completed\"},"
                          " {\"content\": \"Rewrite the greeting\", \"status\": \"in_progress\"},"
                          " {\"content\": \"Run the checks\", \"status\": \"pending\"}]}' } } } }",
                          QSize(640, 400)));
        QQuickItem *holder = test::findItem(view.root, QStringLiteral("holder"));
        // Shown and widened once the card is made, as a list shows a delegate it made.
        holder->setVisible(true);
        // For "shown" these two calls change nothing; "hidden" changes only visibility and
        // "narrow" only width, so each row tests one way of coming on screen.
        holder->setWidth(600);
        // Searches the tree anew on each call, since the rows may not exist yet. The checks below
        // take the order found as top to bottom.
        const auto todoRows = [&] {
            QList<QQuickItem *> out;
            for (QQuickItem *item : test::allItems(view.root))
                if (item->objectName() == u"todoRow")
                    out << item;
            return out;
        };
        QList<QQuickItem *> rows;
        // Assigning inside the polled expression leaves rows holding the list that finally had
        // three entries.
        QTRY_COMPARE((rows = todoRows()).size(), 3);
        QTRY_VERIFY(rows[0]->width() > 0);
        // Each row must start at or below the end of the one before. Rows 20 high at 0, 24 and 48
        // pass; rows all left at 0 fail, because 0 is less than 20.
        QTRY_VERIFY2(rows[1]->y() >= rows[0]->y() + rows[0]->height() && rows[2]->y() >= rows[1]->y() + rows[1]->height(),
                     qPrintable(QStringLiteral("rows at %1, %2, %3").arg(rows[0]->y()).arg(rows[1]->y()).arg(rows[2]->y())));
        QQuickItem *card = test::findItem(view.root, QStringLiteral("card"));
        // Row positions are relative to their own parent, so the last row's lower edge is mapped
        // into the card. It must not pass the card's height, which would mean the card did not
        // grow with its rows.
        const QPointF bottom = rows[2]->mapToItem(card, QPointF(0, rows[2]->height()));
        QVERIFY2(bottom.y() <= card->height(), qPrintable(QStringLiteral("%1 > %2").arg(bottom.y()).arg(card->height())));
    }
};

// The .moc include is needed because a Q_OBJECT class is declared in this source file, so its
// generated code has to be compiled here too.
HALVERN_TEST(ActivityViewsTest)
#include "ActivityViewsTest.moc"
