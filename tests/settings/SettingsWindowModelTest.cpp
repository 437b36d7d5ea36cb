/*
 * Checks which pane the settings window model selects, what its search leaves in the sidebar and
 * how a language switch retitles it. The stored pane and the language are shared state in
 * UserDefaults::standard(), so init() wipes it before each test function and data row. A test
 * writes a default before building the model to check its starting state, or afterwards to check
 * that it follows live. Results are read back through the model's getters, its signals and the
 * defaults themselves.
 */
#include "TestRegistry.h"

#include "FakeUpdaterBackend.h"
#include "model/records/StoreSchema.h"
#include "model/store/ModelContainer.h"
#include "platform/defaults/UserDefaults.h"
#include "settings/window/AppUpdater.h"
#include "settings/window/MacSettingsModel.h"

#include <QSignalSpy>
#include <QTest>

using namespace halvern;
using namespace halvern::test;

namespace {

// The visible panes of the model's sidebar, as "group:pane" in order.
QStringList visible(const MacSettingsModel &model)
{
    // A section without panes adds nothing to this list, which is why searchFiltersTitles looks
    // for empty sections separately.
    QStringList out;
    for (const QVariant &section : model.sections()) {
        const QVariantMap map = section.toMap();
        for (const QVariant &pane : map.value(QStringLiteral("panes")).toList())
            out << map.value(QStringLiteral("group")).toString() + QLatin1Char(':')
                       + pane.toMap().value(QStringLiteral("pane")).toString();
    }
    return out;
}

// The order counts, because comparing string lists compares them position by position.
const QStringList allPanes{"preferences:general", "preferences:account", "preferences:usage",
                           "tools:providers",     "tools:skills",        "tools:mcp"};

} // namespace

class SettingsWindowModelTest : public QObject {
    Q_OBJECT

    std::shared_ptr<ModelContainer> m_container;
    // Models hold a reference to this updater, so it has to outlive them; each model is a local of
    // its test function, and init() replaces the updater only between tests.
    std::unique_ptr<AppUpdater> m_updater;

    std::unique_ptr<MacSettingsModel> makeModel()
    {
        // The context is looked up through the lambda when the model asks for it, not when the
        // model is built.
        return std::make_unique<MacSettingsModel>(UserDefaults::standard(), [this] { return m_container->mainContext(); },
                                                  *m_updater);
    }

private slots:
    void init()
    {
        // Wiping comes first, since it would also remove the language set next. English is pinned
        // because the tests compare English titles.
        UserDefaults::standard().removeAll();
        UserDefaults::standard().setString(QStringLiteral("app_language"), QStringLiteral("en"));
        m_container = ModelContainer::inMemory(storeSchema());
        m_updater = std::make_unique<AppUpdater>(std::make_unique<FakeUpdaterBackend>());
    }

    void storedPaneNamesAPaneOnlyWhenExact_data()
    {
        // The optional keeps a missing key apart from a stored empty string; both must select
        // general, but the stored value has to stay as it was in either case.
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("title");
        QTest::newRow("absent") << std::optional<QString>() << "general" << "General";
        QTest::newRow("empty") << std::optional<QString>(QString()) << "general" << "General";
        QTest::newRow("other word") << std::optional<QString>("appearance") << "general" << "General";
        // Stored names are compared with case and spaces intact: "MCP" and "usage " fall back to
        // general, although the search accepts other capitals and surrounding spaces.
        QTest::newRow("other capitals") << std::optional<QString>("MCP") << "general" << "General";
        QTest::newRow("trailing space") << std::optional<QString>("usage ") << "general" << "General";
        QTest::newRow("usage") << std::optional<QString>("usage") << "usage" << "Usage";
        QTest::newRow("account") << std::optional<QString>("account") << "account" << "Account";
        QTest::newRow("providers") << std::optional<QString>("providers") << "providers" << "Providers";
        QTest::newRow("skills") << std::optional<QString>("skills") << "skills" << "Skills";
        QTest::newRow("mcp") << std::optional<QString>("mcp") << "mcp" << "MCP Servers";
    }
    void storedPaneNamesAPaneOnlyWhenExact()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QString, selected);
        QFETCH(QString, title);
        // The "absent" row leaves the key unset, so the last check of this test expects an empty
        // optional.
        if (stored)
            UserDefaults::standard().setString(QStringLiteral("mac.settings.tab"), *stored);
        auto model = makeModel();
        QCOMPARE(model->selectedPane(), selected);
        QCOMPARE(model->detailTitle(), title);
        // Showing a pane never rewrites what is stored.
        QCOMPARE(UserDefaults::standard().string(QStringLiteral("mac.settings.tab")), stored);
    }

    void followsTheStoredPaneLive()
    {
        auto model = makeModel();
        QSignalSpy changed(model.get(), &MacSettingsModel::selectionChanged);
        UserDefaults::standard().setString(QStringLiteral("mac.settings.tab"), QStringLiteral("usage"));
        // No event loop runs between the write and this check, so the model has to react within
        // setString() itself, and with exactly one signal.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model->selectedPane(), QStringLiteral("usage"));
        model->select(QStringLiteral("mcp"));
        // select() goes through the same stored key that the model follows, so a choice is stored
        // and shown together.
        QCOMPARE(UserDefaults::standard().string(QStringLiteral("mac.settings.tab")), std::optional<QString>("mcp"));
        QCOMPARE(model->selectedPane(), QStringLiteral("mcp"));
        // A row that names no pane stores nothing.
        model->select(QStringLiteral("Account"));
        // "Account" is the pane's title, while its id is "account", so the call is ignored and the
        // earlier "mcp" stays.
        QCOMPARE(UserDefaults::standard().string(QStringLiteral("mac.settings.tab")), std::optional<QString>("mcp"));
    }

    void searchFiltersTitles_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty") << "en" << "" << allPanes;
        QTest::newRow("spaces only") << "en" << "   " << allPanes;
        QTest::newRow("tabs and spaces") << "en" << "\t \t" << allPanes;
        QTest::newRow("trailing space") << "en" << "skills " << QStringList{"tools:skills"};
        QTest::newRow("leading tab") << "en" << "\tusage" << QStringList{"preferences:usage"};
        QTest::newRow("other capitals") << "en" << "GENERAL" << QStringList{"preferences:general"};
        QTest::newRow("inside a title") << "en" << "server" << QStringList{"tools:mcp"};
        // The title "General" has no "s", so that pane must be found by something other than its
        // title.
        QTest::newRow("across groups") << "en" << "s" << allPanes;
        QTest::newRow("no match") << "en" << "zzz" << QStringList{};
        // Only spaces and tabs are trimmed. The line break stays part of the query, so "usage\n"
        // finds nothing where "\tusage" finds the usage pane.
        QTest::newRow("line break is not trimmed") << "en" << "usage\n" << QStringList{};
        QTest::newRow("a setting of the general pane") << "en" << "mascot" << QStringList{"preferences:general"};
        QTest::newRow("a setting of a page it opens") << "en" << "font" << QStringList{"preferences:general"};
        QTest::newRow("a setting of the usage pane") << "en" << "top up" << QStringList{"preferences:usage"};
        QTest::newRow("a setting of the providers pane") << "en" << "add provider" << QStringList{"tools:providers"};
        QTest::newRow("a setting in another language") << "fr" << "police" << QStringList{"preferences:general"};
        QTest::newRow("diacritics folded") << "fr" << "general" << QStringList{"preferences:general"};
        // The same word finds the general pane in the next row, where the language is German, so
        // the texts of other languages must not be searched.
        QTest::newRow("current language only") << "en" << "Allgemein" << QStringList{};
        QTest::newRow("german title") << "de" << "allgemein" << QStringList{"preferences:general"};
    }
    void searchFiltersTitles()
    {
        QFETCH(QString, language);
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        // The language is set before the model exists, so this covers a model that starts in it;
        // switchingLanguageRetitlesPanesAndHeaders covers a change while it lives.
        UserDefaults::standard().setString(QStringLiteral("app_language"), language);
        auto model = makeModel();
        model->setQuery(query);
        // Groups in order, panes in their group's order.
        QCOMPARE(visible(*model), expected);
        // An empty result is said, not left as a blank sidebar.
        QCOMPARE(model->showsNoResults(), expected.isEmpty());
        // A group without visible panes leaves its header out too.
        for (const QVariant &section : model->sections())
            QVERIFY(!section.toMap().value(QStringLiteral("panes")).toList().isEmpty());
        // The selection is untouched by the search.
        QCOMPARE(model->selectedPane(), QStringLiteral("general"));
    }

    void switchingLanguageRetitlesPanesAndHeaders()
    {
        auto model = makeModel();
        // The German word finds nothing while the language is English. The query is not set again
        // after the switch, so the later match shows that the model applies the kept query to the
        // new titles.
        model->setQuery(QStringLiteral("allgemein"));
        QVERIFY(visible(*model).isEmpty());
        QSignalSpy sections(model.get(), &MacSettingsModel::sectionsChanged);
        UserDefaults::standard().setString(QStringLiteral("app_language"), QStringLiteral("de"));
        // One switch may rebuild the sections more than once, so only a lower bound is checked.
        QVERIFY(sections.count() >= 1);
        QCOMPARE(visible(*model), QStringList{"preferences:general"});
        QCOMPARE(model->detailTitle(), QStringLiteral("Allgemein"));
        QCOMPARE(model->sections().first().toMap().value(QStringLiteral("header")).toString(),
                 QStringLiteral("Einstellungen"));
    }
};

// The .moc include has to stay after the class, because it holds the meta-object code of a
// Q_OBJECT class defined in a .cpp.
HALVERN_TEST(SettingsWindowModelTest)
#include "SettingsWindowModelTest.moc"
