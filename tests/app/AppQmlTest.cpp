/*
 * Loads the app's QML from its resources and checks it as a user would meet it: screens load
 * without warnings, the settings window opens on a pane, the account bar shows picture, menu and
 * alert, and left-out views are read late. Tests of the account bar hand a real AccountMenuModel
 * to an offscreen scene, change the account or click, and poll until the items follow. Captured
 * log output is checked at the end, so a binding that fails along the way fails the test. Theme
 * and UserDefaults are shared by the process, so tests reset what they depend on.
 */
#include "QmlLoad.h"
#include "TestRegistry.h"

#include "OffscreenQml.h"
#include "QuickItems.h"
#include "SamplePicture.h"

#include "app/root/AppShell.h"
#include "app/root/ViewPreload.h"
#include "app/window/AccountMenuModel.h"
#include "model/account/AccountStore.h"
#include "platform/log/LogCapture.h"
#include "platform/defaults/UserDefaults.h"
#include "ui/Theme.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <QTest>

using namespace halvern;

class AppQmlTest : public QObject {
    Q_OBJECT
private slots:
    void screensLoadWithoutWarnings_data()
    {
        QTest::addColumn<QString>("component");
        // The component's name is also the row's name, so a failing screen can be run alone.
        for (const char *name : {"WelcomeGate", "MacRootView", "SettingsWindow", "MainWindow", "MacSidebarRow",
                                  "MacConversationRow", "MacModeSwitch", "MacAccountBar", "MacDetailColumn"})
            QTest::newRow(name) << QStringLiteral("Halvern.App/%1").arg(name);
    }
    void screensLoadWithoutWarnings()
    {
        QFETCH(QString, component);
        const QStringList warnings = test::loadQmlAndCollectWarnings(component);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

    // The pane shown is the stored one when the window has it, else the general pane, else the
    // window's first; the stored text is not rewritten.
    void settingsPaneFallsBackToTheDefault_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("panes");
        QTest::addColumn<QString>("shown");
        const QStringList all{"general", "account", "usage", "providers", "skills", "mcp"};
        QTest::newRow("stored") << "providers" << all << "providers";
        // The match is by case: "Providers" is not "providers", so the general pane is shown.
        QTest::newRow("unknown") << "Providers" << all << "general";
        QTest::newRow("empty") << "" << all << "general";
        // The stored pane and the fallback are both missing from this window, which leaves its
        // first pane.
        QTest::newRow("no general pane yet") << "general" << QStringList{"providers"} << "providers";
        // With no pane to fall back on the answer is an empty string.
        QTest::newRow("no panes") << "general" << QStringList{} << "";
    }
    void settingsPaneFallsBackToTheDefault()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, panes);
        QFETCH(QString, shown);
        QCOMPARE(AppShell::shownSettingsPane(stored, panes), shown);
    }

    // On a fresh profile the settings window opens on a pane, selected in its list, not on an
    // empty page.
    void settingsOpenOnAPane()
    {
        // A stored pane from an earlier test would otherwise decide which one opens.
        UserDefaults::standard().removeAll();
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Halvern/App/SettingsWindow.qml")));
        // Declared after the engine, so the window is destroyed before the engine it depends on.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *window = qobject_cast<QQuickWindow *>(object.get());
        QVERIFY(window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto *list = test::findItem(window->contentItem(), QStringLiteral("paneList"));
        QVERIFY(list);
        QCOMPARE(list->property("currentIndex").toInt(), 0);
        auto *content = test::findItem(window->contentItem(), QStringLiteral("paneContent"));
        // The pane may be filled in after the window shows, so its item is polled for.
        QTRY_VERIFY(content->property("item").value<QQuickItem *>());
        // Opening on the fallback must not write it down as if the user had chosen it.
        QVERIFY(!UserDefaults::standard().string(QStringLiteral("mac.settings.tab")));

        // Dark appearance, switched while the window is open: the pane's plain labels and the
        // list's rows draw in the theme's colours.
        Theme::shared().setDark(true);
        // The theme is shared by the whole process. The guard puts the light one back even when a
        // check below leaves the function early.
        auto restore = qScopeGuard([] { Theme::shared().setDark(false); });
        // Lets the event loop run so that the items can take up the new colours.
        QTest::qWait(20);
        auto *row = test::findItem(window->contentItem(), QStringLiteral("settingsPane_providers"));
        QVERIFY(row);
        QCOMPARE(row->property("contentItem").value<QQuickItem *>()->property("color").value<QColor>(),
                 Theme::shared().text());
        int labels = 0;
        for (QQuickItem *item : test::allItems(content)) {
            // Matched by class name, which also finds types derived from the label. Hidden labels
            // are skipped, since they draw nothing.
            if (!item->inherits("QQuickLabel") || !item->isVisible())
                continue;
            const QColor colour = item->property("color").value<QColor>();
            // Lightness runs from 0 to 255. Text left black has 0 and fails, while light text on a
            // dark ground is well above 100. The label's text names the culprit.
            QVERIFY2(colour.lightness() > 100, qPrintable(item->property("text").toString()));
            ++labels;
        }
        // Without this the loop could match no label at all and still pass.
        QVERIFY(labels > 0);
    }

    // The account bar shows the signed-in user's picture, round, at 30 points.
    void accountBarShowsThePicture()
    {
        UserDefaults::standard().removeAll();
        const QByteArray bytes = test::samplePortraitPNG(200);
        AccountStore account(UserDefaults::standard());
        account.setUsername(QStringLiteral("ada"));
        account.setAvatarData(bytes);
        AccountMenuModel menu(account, UserDefaults::standard());
        LogCapture log;
        // Declared after the account and the menu model, so the scene is destroyed first and its
        // bindings do not outlive the objects they read.
        test::OffscreenQml qml;
        QVERIFY(qml.load(QStringLiteral("qrc:/qt/qml/Halvern/App/MacAccountBar.qml"),
                         {{"menuModel", QVariant::fromValue(&menu)}}, QSize(260, 52)));
        QQuickItem *avatar = test::findItem(qml.root, QStringLiteral("barAvatar"));
        QVERIFY(avatar && avatar->isVisible());
        QCOMPARE(avatar->width(), 30.0);
        // The picture can become visible some time after loading, hence the polling.
        QTRY_VERIFY(test::findItem(avatar, QStringLiteral("avatarPicture"))->isVisible());
        QVERIFY2(test::warningsIn(log).isEmpty(), qPrintable(test::warningsIn(log).join('\n')));
        // Saves a screenshot when the variable names a folder; in an ordinary run this part is
        // skipped.
        const QString folder = qEnvironmentVariable("HALVERN_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            QTest::qWait(200);
            qml.window.grabWindow().save(QDir(folder).filePath(QStringLiteral("account-bar-picture.png")));
        }
        account.setAvatarData(std::nullopt);
        // Without picture data the bar falls back to the user's initial: "ada" gives "A".
        QTRY_VERIFY(!test::findItem(avatar, QStringLiteral("avatarPicture"))->isVisible());
        QCOMPARE(test::findItem(avatar, QStringLiteral("initialText"))->property("text").toString(), QStringLiteral("A"));
    }

    // The account menu, made at the first click, opens above the bar like every later time.
    void accountMenuOpensAboveTheBar()
    {
        UserDefaults::standard().removeAll();
        AccountStore account(UserDefaults::standard());
        account.setUsername(QStringLiteral("ada"));
        AccountMenuModel menu(account, UserDefaults::standard());
        LogCapture log;
        test::OffscreenQml qml;
        QVERIFY(qml.load(QStringLiteral("qrc:/qt/qml/Halvern/App/MacAccountBar.qml"),
                         {{"menuModel", QVariant::fromValue(&menu)}}, QSize(300, 600)));
        // Puts the bar at the bottom of the 600-high window: 548 + 52 = 600. That leaves 548 above
        // it for the menu to open into.
        qml.root->setHeight(52);
        qml.root->setY(548);
        // The menu doesn't exist before the first click, so the first round below covers its
        // creation.
        QVERIFY(!test::findItem(qml.window.contentItem(), QStringLiteral("signOutItem")));
        // The first round creates the menu and the second opens it again; both must end up in the
        // same place.
        for (int round = 0; round < 2; ++round) {
            test::clickCentre(test::findItem(qml.root, QStringLiteral("accountMenuButton")));
            QQuickItem *last = nullptr;
            // The lookup sits inside the condition, so it is repeated at each poll until the entry
            // exists and is visible.
            QTRY_VERIFY((last = test::findItem(qml.window.contentItem(), QStringLiteral("signOutItem"))) && last->isVisible());
            // Gives the popup time to settle before its position is measured.
            QTest::qWait(50);
            const QRectF lastRect = last->mapRectToScene(QRectF(0, 0, last->width(), last->height()));
            // The bar starts at 548, so the last entry may end there at most, with half a point
            // for rounding. The lower limit of 500 catches a menu that floats far above the bar.
            QVERIFY2(lastRect.bottom() <= 548.5 && lastRect.bottom() > 500,
                     qPrintable(QStringLiteral("last entry ends at %1").arg(lastRect.bottom())));
            QTest::keyClick(&qml.window, Qt::Key_Escape);
            // The next click must find the menu closed, or it would not be a fresh opening.
            QTRY_VERIFY(!last->isVisible());
        }
        QVERIFY2(test::warningsIn(log).isEmpty(), qPrintable(test::warningsIn(log).join('\n')));
    }

    // The alert of a refused sign-out is made when there is something to say, and shows again
    // for the next refusal after being dismissed.
    void refusedSignOutIsTold()
    {
        UserDefaults::standard().removeAll();
        AccountStore account(UserDefaults::standard());
        account.setUsername(QStringLiteral("ada"));
        // Reports activity on every call, so both rounds are refused.
        account.addActivityCheck([] { return true; });
        AccountMenuModel menu(account, UserDefaults::standard());
        LogCapture log;
        test::OffscreenQml qml;
        QVERIFY(qml.load(QStringLiteral("qrc:/qt/qml/Halvern/App/MacAccountBar.qml"),
                         {{"menuModel", QVariant::fromValue(&menu)}}, QSize(300, 600)));
        // Loading the bar alone makes no alert; it appears with the first refusal.
        QVERIFY(!qml.root->findChild<QObject *>(QStringLiteral("signOutAlert")));
        for (int round = 0; round < 2; ++round) {
            menu.performSignOut();
            QObject *alert = nullptr;
            // Looked up again at each poll, because the alert may not exist yet when the refusal
            // has just been set.
            QTRY_VERIFY((alert = qml.root->findChild<QObject *>(QStringLiteral("signOutAlert")))
                        && alert->property("opened").toBool());
            // Called by name, like pressing the alert's button. It must clear the model's message,
            // as the next line checks.
            QMetaObject::invokeMethod(alert, "accept");
            QTRY_VERIFY(menu.switchError().isEmpty());
            // Waits until the alert is really gone; otherwise the second round could mistake the
            // old one for a new one.
            QTRY_VERIFY(!alert->property("visible").toBool());
        }
        QCOMPARE(account.username(), std::optional(QStringLiteral("ada")));
        QVERIFY2(test::warningsIn(log).isEmpty(), qPrintable(test::warningsIn(log).join('\n')));
    }

    // The views a launch leaves out are read once the window has drawn, and stay read; frames
    // swapped before the first queued call runs read nothing more.
    void leftOutViewsAreReadAfterTheFirstFrame()
    {
        LogCapture log;
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        // Not shown until later, so the first frames are the ones this test signals by hand.
        QQuickWindow window;
        const QUrl content(QStringLiteral("qrc:/qt/qml/Halvern/Chat/ChatConversationContent.qml"));
        preloadViewsAfterFirstFrame(&window, &engine, {content});
        QTest::qWait(50);
        // The engine's child components stand for the views read so far: with no frame drawn there
        // are none.
        QVERIFY(engine.findChildren<QQmlComponent *>().isEmpty());
        // Two signals without returning to the event loop, so the second arrives before any queued
        // work has run. Exactly one component must come of it.
        emit window.frameSwapped();
        emit window.frameSwapped();
        QTRY_COMPARE(engine.findChildren<QQmlComponent *>().size(), 1);
        QQmlComponent *read = engine.findChildren<QQmlComponent *>().first();
        QCOMPARE(read->url(), content);
        QTRY_VERIFY2(read->isReady(), qPrintable(read->errorString()));
        window.resize(200, 200);
        // Showing the window produces real frames, and the count must still be 1 afterwards:
        // nothing is read again and the component is not thrown away.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(100);
        QCOMPARE(engine.findChildren<QQmlComponent *>().size(), 1);
        QVERIFY2(test::warningsIn(log).isEmpty(), qPrintable(test::warningsIn(log).join('\n')));
    }
};

HALVERN_TEST(AppQmlTest)
#include "AppQmlTest.moc"
