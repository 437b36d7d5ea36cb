/*
 * Loads the settings pages into an offscreen window and operates them with synthetic clicks, keys
 * and drags, checking both the items on screen and the models behind them. A page test starts by
 * capturing the log, then sets up what the page needs, loads the page, and ends by requiring that
 * no unexpected warning was logged. Items are found by name, and whatever depends on layout,
 * animation or delegate creation is polled. Settings are shared by the whole process, so init()
 * resets them before each test.
 */
#include "OffscreenQml.h"
#include "QmlLoad.h"
#include "QuickItems.h"
#include "TestRegistry.h"

#include "model/records/PersonaRecord.h"
#include "model/records/StoreSchema.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/StoreError.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/AppLanguage.h"
#include "platform/i18n/Localization.h"
#include "settings/pages/FontSettingsModel.h"
#include "settings/pages/PersonaEditorModel.h"
#include "settings/pages/PersonaLibraryModel.h"
#include "settings/pages/PrivacyPolicyModel.h"

#include <QDir>
#include <QQuickItem>
#include <QUuid>
#include <QTest>

using namespace halvern;
using namespace halvern::test;

namespace {

// Saves the window as <name>.png when HALVERN_SCREENSHOT_DIR names a folder, for looking at.
void screenshot(QQuickWindow &window, const char *name)
{
    const QString folder = qEnvironmentVariable("HALVERN_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    // A failure here is recorded but returns from this helper only; the calling test carries on.
    QVERIFY(window.grabWindow().save(folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png")));
}

// Returns null when nothing matches. Callers mostly use the result directly, so the warning is
// what names the missing item.
QQuickItem *item(OffscreenQml &view, const char *name)
{
    QQuickItem *found = findItem(view.window.contentItem(), QString::fromLatin1(name));
    if (!found)
        qWarning("no item named %s", name);
    return found;
}

void typeChars(QQuickWindow &window, const QString &text)
{
    // Characters outside Latin-1 turn into a null character here, so the helper suits plain
    // Western text only.
    for (const QChar c : text)
        QTest::keyClick(&window, c.toLatin1());
}

void typeText(QQuickWindow &window, QQuickItem *field, const QString &text)
{
    // Keys are sent to the window, which passes them to the focused item, so focus has to move
    // first.
    field->forceActiveFocus();
    typeChars(window, text);
}

void settle()
{
    // A fixed pause that lets pending layout and animation steps run. Use it where there is no
    // single condition to poll for, as before a screenshot.
    QTest::qWait(60);
}

} // namespace

class PagesViewsTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Clears what an earlier test stored, such as a chosen language or font, which would
        // change the texts and defaults expected below.
        UserDefaults::standard().removeAll();
        // Fixes the system language, so that literal expectations like "Language" and "English"
        // hold on a machine set to something else.
        AppLanguage::setPreferredLanguagesProvider([] { return QStringList{"en-US"}; });
    }

    // The font page with its preview: search, choose a family, reset.
    void fontPage()
    {
        // Created before the view, so warnings raised while the page loads are caught too. The
        // model also precedes the view, which makes it outlive the page bound to it.
        LogCapture log;
        FontSettingsModel model;
        OffscreenQml view;
        QVERIFY(view.load("qrc:/qt/qml/Halvern/Settings/FontSettingsPage.qml",
                          {{"model", QVariant::fromValue(&model)}}, QSize(640, 900)));
        QCOMPARE(item(view, "pageTitle")->property("text").toString(), localized("settings.font"));
        // With the defaults in force there is nothing to reset, so the button is hidden.
        QVERIFY(!item(view, "resetButton")->isVisible());
        // List rows are created by the view in its own time, so the first one is waited for.
        QTRY_VERIFY(item(view, "familyRow0"));
        QCOMPARE(item(view, "familyList")->property("count").toInt(), model.rows()->count());

        typeText(view.window, item(view, "searchField"), QStringLiteral("no such family anywhere"));
        QCOMPARE(model.query(), QStringLiteral("no such family anywhere"));
        // A search that matches no family still leaves one row, so the expected count is 1 and not
        // 0.
        QTRY_COMPARE(item(view, "familyList")->property("count").toInt(), 1);
        QVERIFY(item(view, "clearButton")->isVisible());
        clickCentre(item(view, "clearButton"));
        QCOMPARE(model.query(), QString());
        QTRY_VERIFY(!item(view, "clearButton")->isVisible());

        // The list grows back to its full height in a later layout pass; until then the row
        // exists below the list's clipped edge, where a click misses it.
        QQuickItem *list = item(view, "familyList");
        // Calls findItem directly because item() would print a warning on each poll while the row
        // does not exist yet.
        const auto firstFamily = [&] { return findItem(view.window.contentItem(), QStringLiteral("familyRow1")); };
        // Waits until a point 34 pixels down the row lies within the list's height. The row merely
        // existing is not enough for the click.
        QTRY_VERIFY(firstFamily() && list->height() >= firstFamily()->mapToItem(list, QPointF(0, 34)).y());
        clickCentre(item(view, "familyRow1"));
        QCOMPARE(model.family(), model.rows()->familyAt(1));
        QTRY_VERIFY(item(view, "resetButton")->isVisible());
        // Set on the model, not by dragging the slider, to check that label and slider follow a
        // change from outside.
        model.setSize(18);
        settle();
        QCOMPARE(item(view, "sizeLabel")->property("text").toString(), QStringLiteral("18 pt"));
        QCOMPARE(item(view, "sizeSlider")->property("value").toDouble(), 18.0);
        screenshot(view.window, "font-page");

        clickCentre(item(view, "resetButton"));
        // An empty family stands for the default choice, and 14 is the default size. Both must
        // return with the one click.
        QCOMPARE(model.family(), QString());
        QCOMPARE(model.size(), 14.0);
        QTRY_VERIFY(!item(view, "resetButton")->isVisible());
        QVERIFY2(warningsIn(log).isEmpty(), qPrintable(warningsIn(log).join('\n')));
    }

    // Choosing "zh-Hant" re-renders the page in Traditional Chinese; names keep their language.
    void languagePage()
    {
        LogCapture log;
        OffscreenQml view;
        QVERIFY(view.load("qrc:/qt/qml/Halvern/Settings/LanguageSettingsPage.qml", {}, QSize(640, 760)));
        // A literal is fine here because init() has fixed the language to English.
        QCOMPARE(item(view, "pageTitle")->property("text").toString(), QStringLiteral("Language"));
        clickCentre(item(view, "languageRow_zh-Hant"));
        QCOMPARE(UserDefaults::standard().string("app_language"), std::optional<QString>("zh-Hant"));
        QTRY_COMPARE(item(view, "pageTitle")->property("text").toString(), QStringLiteral("語言"));
        QQuickItem *chosen = item(view, "languageRow_zh-Hant");
        // Rows contain items of the same name, so the search starts from one row and not from the
        // window.
        QVERIFY(findItem(chosen, "checkmark")->isVisible());
        QVERIFY(!findItem(item(view, "languageRow_system"), "checkmark")->isVisible());
        QCOMPARE(findItem(chosen, "rowTitle")->property("text").toString(), QStringLiteral("繁體中文"));
        QCOMPARE(findItem(item(view, "languageRow_system"), "rowTitle")->property("text").toString(),
                 QStringLiteral("跟隨系統"));
        // The system row names the language it would follow. It is still English, as the provider
        // from init() has not changed, while the row's title is now translated.
        QCOMPARE(findItem(item(view, "languageRow_system"), "systemDetail")->property("text").toString(),
                 QStringLiteral("English"));
        settle();
        screenshot(view.window, "language-page-zh-Hant");
        QVERIFY2(warningsIn(log).isEmpty(), qPrintable(warningsIn(log).join('\n')));
    }

    // The list, the editor (with a save the store refuses), and a swipe that deletes.
    void personaPage()
    {
        LogCapture log;
        auto context = ModelContainer::inMemory(storeSchema())->mainContext();
        context->insert(std::make_unique<PersonaRecord>(QUuid::createUuid(), "Code reviewer", "Reads diffs for bugs",
                                                        "You review code.", QDateTime::fromMSecsSinceEpoch(1'700'000'000'000)));
        // The description is empty and the prompt long, which sets up the subtitle check below.
        // Its date is one second after the first record's, and the test expects it as the second
        // row.
        context->insert(std::make_unique<PersonaRecord>(
            QUuid::createUuid(), "Travel planner", "",
            "You plan trips day by day: transport, places to stay, what to see, with rough costs and the time each "
            "leg takes. Ask about the budget and the season first, then propose two alternatives.",
            QDateTime::fromMSecsSinceEpoch(1'700'000'001'000)));
        QVERIFY(context->save());
        PersonaLibraryModel model(context);
        OffscreenQml view;
        QVERIFY(view.load("qrc:/qt/qml/Halvern/Settings/PersonaLibraryPage.qml", {{"model", QVariant::fromValue(&model)}},
                          QSize(640, 600)));
        QVERIFY(!item(view, "emptyState")->isVisible());
        QTRY_VERIFY(item(view, "personaRow1"));
        // With no description to show, two lines of subtitle mean that the prompt is shown in its
        // place and is cut off after the second line.
        QCOMPARE(findItem(item(view, "personaRow1"), "personaSubtitle")->property("lineCount").toInt(), 2);
        settle();
        screenshot(view.window, "persona-list");

        // Edit the first persona; the store refuses the save: the sheet stays with the entry.
        clickCentre(item(view, "personaRow0"));
        QTRY_VERIFY(item(view, "personaEditorSheet"));
        // The page's editor property holds the editor while the sheet is open and becomes null
        // when it closes. Later steps use that to wait for the closing.
        auto *editor = view.root->property("editor").value<PersonaEditorModel *>();
        QVERIFY(editor);
        QCOMPARE(item(view, "nameField")->property("text").toString(), QStringLiteral("Code reviewer"));
        QQuickItem *nameField = item(view, "nameField");
        nameField->forceActiveFocus();
        // Moves the cursor behind the existing name, so that the typed characters are appended to
        // it.
        nameField->setProperty("cursorPosition", nameField->property("length"));
        typeChars(view.window, " (strict)");
        QCOMPARE(editor->name(), QStringLiteral("Code reviewer (strict)"));
        // Thrown just before the commit, this makes each save fail like a full disk until the hook
        // is removed.
        context->setBeforeCommitHook([] { throw StoreError(StoreError::Kind::Transient, 13, "The disk is full."); });
        clickCentre(item(view, "saveButton"));
        QObject *alert = item(view, "personaEditorSheet")->findChild<QObject *>("saveErrorAlert");
        QVERIFY(alert);
        QTRY_VERIFY(alert->property("opened").toBool());
        QVERIFY(item(view, "personaEditorSheet")->isVisible());
        QCOMPARE(editor->errorMessage(), QStringLiteral("The disk is full."));
        settle();
        screenshot(view.window, "persona-editor-save-failed");
        // Accepting the alert clears the error but leaves the sheet open with its text.
        QMetaObject::invokeMethod(alert, "accept");
        QTRY_COMPARE(editor->errorMessage(), QString());
        // The refused name must not reach the list: the record still has its old name while the
        // editor holds the new one.
        QCOMPARE(model.personaAt(0)->name(), QStringLiteral("Code reviewer"));

        context->setBeforeCommitHook({});
        // The same sheet is saved again without retyping. That works only if the failed attempt
        // kept what was entered.
        clickCentre(item(view, "saveButton"));
        QCOMPARE(model.personaAt(0)->name(), QStringLiteral("Code reviewer (strict)"));
        QTRY_VERIFY(!view.root->property("editor").value<QObject *>());

        // A new persona: Save stays off until a name and a prompt are typed.
        clickCentre(item(view, "addPersonaButton"));
        // Existence is tested before visibility, because the first poll may come before the sheet
        // has been created and would otherwise use a null pointer.
        QTRY_VERIFY(item(view, "personaEditorSheet") && item(view, "personaEditorSheet")->isVisible());
        QVERIFY(!item(view, "saveButton")->isEnabled());
        typeText(view.window, item(view, "nameField"), "Translator");
        // A name alone is not enough, so the button must still be off before the prompt is typed.
        QVERIFY(!item(view, "saveButton")->isEnabled());
        typeText(view.window, item(view, "promptField"), "Translate faithfully.");
        QTRY_VERIFY(item(view, "saveButton")->isEnabled());
        settle();
        screenshot(view.window, "persona-editor-new");
        clickCentre(item(view, "saveButton"));
        QTRY_COMPARE(model.count(), 3);
        QTRY_VERIFY(!view.root->property("editor").value<QObject *>());

        // A mouse drag to the left all the way deletes the row.
        for (int i = 3; i > 0; --i) {
            // Looked up afresh in each pass: the previous row's item goes away with its persona,
            // and the next one becomes row 0.
            QTRY_VERIFY(item(view, "personaRow0"));
            QQuickItem *row = item(view, "personaRow0");
            // Starts 10 pixels inside the right edge at half height, converted to window
            // coordinates because the mouse events are sent to the window.
            const QPoint start = row->mapToScene(QPointF(row->width() - 10, row->height() / 2)).toPoint();
            QTest::mousePress(&view.window, Qt::LeftButton, Qt::NoModifier, start);
            // Small steps make this a drag and not a single jump. From x = 605 the moves go 605,
            // 585 and so on to 25, and the release happens at 5.
            for (int x = start.x(); x > 5; x -= 20)
                QTest::mouseMove(&view.window, QPoint(x, start.y()), 5);
            QTest::mouseRelease(&view.window, Qt::LeftButton, Qt::NoModifier, QPoint(5, start.y()));
            // The count must drop by exactly one per swipe, 3 to 2 to 1 to 0, before the next drag
            // begins.
            QTRY_COMPARE(model.count(), i - 1);
        }
        QTRY_VERIFY(item(view, "emptyState")->isVisible());
        // The refused save is logged by the store, as every failed save is; the view adds nothing.
        QCOMPARE(log.messages("HalvernAI.persistence"), QStringList{"Saving the store failed: The disk is full."});
        QStringList warnings = warningsIn(log);
        // Removes a single occurrence, so a second identical warning would still fail the test.
        warnings.removeOne("Saving the store failed: The disk is full.");
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

    // The shipped policy, styled; an anchor scrolls within the page; no toolbar without an address.
    void privacyPage()
    {
        LogCapture log;
        PrivacyPolicyModel model;
        QList<QUrl> opened;
        // Records addresses in place of opening them, so the test can check what would have been
        // opened and what would not.
        model.setOpener([&](const QUrl &url) {
            opened << url;
            return true;
        });
        OffscreenQml view;
        QVERIFY(view.load("qrc:/qt/qml/Halvern/Settings/PrivacyPolicyPage.qml", {{"model", QVariant::fromValue(&model)}},
                          QSize(640, 600)));
        QCOMPARE(item(view, "pageTitle")->property("text").toString(), localized("settings.privacy"));
        QVERIFY(!item(view, "webLink")->isVisible());
        QQuickItem *flick = item(view, "policyFlick");
        // The text has to be taller than the visible area, or the scroll check below could not
        // succeed.
        QVERIFY(flick->property("contentHeight").toDouble() > flick->height());
        settle();
        screenshot(view.window, "privacy-page");

        model.activateLink("#contact");
        // Polled, so the page may take its time to scroll. Any position past 100 proves that it
        // moved.
        QTRY_VERIFY(flick->property("contentY").toDouble() > 100);
        model.activateLink("javascript:alert(1)");
        // Covers both links above: the anchor is handled within the page, and the script link is
        // dropped without reaching the opener.
        QVERIFY(opened.isEmpty());

        model.setWebURL(PrivacyPolicyModel::defaultWebURL());
        QTRY_VERIFY(item(view, "webLink")->isVisible());
        clickCentre(item(view, "webLink"));
        // Comparing the whole list also shows that one click opened the address once.
        QCOMPARE(opened, QList<QUrl>{PrivacyPolicyModel::defaultWebURL()});
        QVERIFY2(warningsIn(log).isEmpty(), qPrintable(warningsIn(log).join('\n')));
    }

    // Each page also loads on its own, as the settings window will host it.
    void pagesLoadOnTheirOwn_data()
    {
        // The column holds a module and a type name separated by a slash, not a qrc address as in
        // the tests above.
        QTest::addColumn<QString>("url");
        QTest::newRow("font") << "Halvern.Settings/FontSettingsPage";
        QTest::newRow("language") << "Halvern.Settings/LanguageSettingsPage";
        QTest::newRow("personas") << "Halvern.Settings/PersonaLibraryPreview";
        QTest::newRow("privacy") << "Halvern.Settings/PrivacyPolicyPage";
    }
    void pagesLoadOnTheirOwn()
    {
        QFETCH(QString, url);
        // Nothing is clicked here. Loading a page by itself must produce no warning, for example
        // about a property that has no value.
        const QStringList warnings = loadQmlAndCollectWarnings(url);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }
};

HALVERN_TEST(PagesViewsTest)
#include "PagesViewsTest.moc"
