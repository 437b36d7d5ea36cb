/*
 * Checks the model behind the general settings page: its font, model picker, switches, version
 * text, record counts and the clearing of records. The preferences are process-wide and each test
 * changes them, so init() empties them and builds a new in-memory store and updater first. A test
 * then puts its stored values in place, asks makeModel() for a model and compares what the model
 * reports with the preferences, the store or the fake updater backend. Signals are counted right
 * after a write, with no event loop in between, so the model has to react synchronously.
 */
#include "TestRegistry.h"

#include "../model/StoreFixture.h"
#include "FakeUpdaterBackend.h"
#include "platform/defaults/UserDefaults.h"
#include "settings/general/AppVersion.h"
#include "settings/general/MacGeneralSettingsModel.h"
#include "settings/window/AppUpdater.h"

#include <QSignalSpy>
#include <QTest>

using namespace halvern;
using namespace halvern::test;

class GeneralSettingsTest : public QObject {
    Q_OBJECT

    std::shared_ptr<ModelContext> m_context;
    // Owns the backend that m_backend points to; replacing the updater in init() ends the life of
    // both.
    std::unique_ptr<AppUpdater> m_updater;
    // Borrowed pointer into m_updater, kept so that a test can look at what reached the backend.
    // It must not be used once the updater is gone.
    FakeUpdaterBackend *m_backend = nullptr;

    // The model hands out this same updater through updater(), so it must not outlive m_updater.
    // Tests hold the model as a local, which ends before the next init() replaces the updater.
    std::unique_ptr<MacGeneralSettingsModel> makeModel()
    {
        return std::make_unique<MacGeneralSettingsModel>(m_context, UserDefaults::standard(), *m_updater);
    }

private slots:
    // Qt Test calls this before each test function and again before each data row, so a value
    // stored by one row cannot reach the next.
    void init()
    {
        UserDefaults::standard().removeAll();
        // Has to come after removeAll(), which would wipe it. The fixed language makes texts such
        // as "System Font" independent of the machine's own language.
        UserDefaults::standard().setString(QStringLiteral("app_language"), QStringLiteral("en"));
        m_context = ModelContainer::inMemory(storeSchema())->mainContext();
        auto backend = std::make_unique<FakeUpdaterBackend>();
        // Taken before the move below, which leaves the local pointer null.
        m_backend = backend.get();
        m_updater = std::make_unique<AppUpdater>(std::move(backend));
    }

    void fontRowShowsTheFamilyOrTheSystemFont()
    {
        auto model = makeModel();
        QCOMPARE(model->fontRowValue(), QStringLiteral("System Font"));
        QSignalSpy changed(model.get(), &MacGeneralSettingsModel::preferencesChanged);
        UserDefaults::standard().setString(QStringLiteral("chat.fontFamily"), QStringLiteral("Inter"));
        // One write gives exactly one signal, already delivered when setString() returns.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model->fontRowValue(), QStringLiteral("Inter"));
        // The model stays the same while the language changes, so a fallback text fixed at
        // construction would still be English below.
        UserDefaults::standard().setString(QStringLiteral("app_language"), QStringLiteral("de"));
        // An empty family counts as no family: the row falls back to the system font's name
        // instead of showing a blank.
        UserDefaults::standard().setString(QStringLiteral("chat.fontFamily"), QString());
        QCOMPARE(model->fontRowValue(), QStringLiteral("Systemschrift"));
    }

    // Index 0 is "last", 1 is "server" and -1 is no selection. A missing value means "last", but
    // an unknown one does not, and the comparison is case-sensitive: "Server" gives -1.
    void newChatModelPickerSelection_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<int>("index");
        QTest::newRow("absent means last") << std::optional<QString>() << 0;
        QTest::newRow("last") << std::optional<QString>("last") << 0;
        QTest::newRow("server") << std::optional<QString>("server") << 1;
        QTest::newRow("unknown selects neither") << std::optional<QString>("auto") << -1;
        QTest::newRow("other capitals select neither") << std::optional<QString>("Server") << -1;
    }
    void newChatModelPickerSelection()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(int, index);
        // The absent row leaves the key unwritten, so it exercises a missing value and not an
        // empty text.
        if (stored)
            UserDefaults::standard().setString(QStringLiteral("chat.newConversationModel"), *stored);
        auto model = makeModel();
        QCOMPARE(model->newChatModelIndex(), index);
        // Reading never rewrites the stored text.
        QCOMPARE(UserDefaults::standard().string(QStringLiteral("chat.newConversationModel")), stored);
    }

    void rowsWriteTheirPreferencesAtOnce()
    {
        auto model = makeModel();
        // With nothing stored, both switches read as on. That is why the test turns them off: a
        // stored false cannot be mistaken for the default.
        QVERIFY(model->networkAccess());
        QVERIFY(model->showsMascot());
        model->setNetworkAccess(false);
        model->setShowsMascot(false);
        model->setNewChatModel(QStringLiteral("server"));
        // Reads the preferences directly, past the model, to show that the setters wrote without a
        // separate save step.
        QCOMPARE(UserDefaults::standard().boolean(QStringLiteral("network_access")), std::optional<bool>(false));
        QCOMPARE(UserDefaults::standard().boolean(QStringLiteral("shows_mascot")), std::optional<bool>(false));
        QCOMPARE(UserDefaults::standard().string(QStringLiteral("chat.newConversationModel")),
                 std::optional<QString>("server"));
        QCOMPARE(model->newChatModelIndex(), 1);
    }

    // The model exposes the updater itself and keeps no copy of the switch, so a change made
    // through it has to arrive at the backend.
    void updateSwitchWritesThroughTheUpdater()
    {
        auto model = makeModel();
        QCOMPARE(model->updater(), m_updater.get());
        QVERIFY(!model->updater()->automaticUpdateChecks());
        model->updater()->setAutomaticUpdateChecks(true);
        QVERIFY(m_backend->automatic);
        model->updater()->setAutomaticUpdateChecks(false);
        QVERIFY(!m_backend->automatic);
        // One write for on and one for off. A further write, for instance while the model is
        // built, would raise the count.
        QCOMPARE(m_backend->automaticWrites, 2);
    }

    // Each missing part is replaced on its own: version becomes "1.0" and build becomes "1", so a
    // lone build "41" gives "1.0 (41)".
    void versionText_data()
    {
        QTest::addColumn<std::optional<QString>>("version");
        QTest::addColumn<std::optional<QString>>("build");
        QTest::addColumn<QString>("text");
        QTest::newRow("both") << std::optional<QString>("2.3") << std::optional<QString>("41") << "2.3 (41)";
        QTest::newRow("no build") << std::optional<QString>("2.3") << std::optional<QString>() << "2.3 (1)";
        QTest::newRow("no version") << std::optional<QString>() << std::optional<QString>("41") << "1.0 (41)";
        QTest::newRow("neither") << std::optional<QString>() << std::optional<QString>() << "1.0 (1)";
    }
    void versionText()
    {
        QFETCH(std::optional<QString>, version);
        QFETCH(std::optional<QString>, build);
        QFETCH(QString, text);
        // The namespace is needed because this slot has the same name as the free function and
        // would hide it.
        QCOMPARE(halvern::versionText(version, build), text);
    }

    void thisBuildShowsTheProjectVersion()
    {
        const QString text = applicationVersionText();
        // Accepts two or three numeric parts followed by a non-empty build in parentheses: "2.3
        // (41)" matches, "2.3" alone does not.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\d+(\\.\\d+)? \\(.+\\)$")).match(text).hasMatch(),
                 qPrintable(text));
        QCOMPARE(makeModel()->versionText(), text);
    }

    void countsFollowTheStoreAndClearingKeepsProvidersAndPersonas()
    {
        auto *conversation = m_context->insert(newConversation(QStringLiteral("One")));
        // Belongs to the first conversation, so the end of the test can tell whether clearing
        // conversations takes their messages along.
        m_context->insert(newMessage(conversation));
        m_context->insert(newConversation(QStringLiteral("Two")));
        m_context->insert(std::make_unique<GeneratedMediaRecord>(QUuid::createUuid(), MediaKind::image, "p", "m", "prov",
                                                                 QString(), std::nullopt, std::nullopt, std::nullopt,
                                                                 at(1)));
        m_context->insert(std::make_unique<ProviderRecord>(
            QUuid::createUuid(), QStringLiteral("Mine"), ProviderKind::openAI, ProviderCategory::chat,
            QStringLiteral("https://api.example.com/v1"), QList<ModelOption>{}, true, QStringLiteral("cred"), at(2)));
        m_context->insert(std::make_unique<PersonaRecord>(QUuid::createUuid(), QStringLiteral("Ada"), QString(),
                                                          QStringLiteral("Be brief."), at(3)));
        QVERIFY(m_context->save());

        auto model = makeModel();
        QCOMPARE(model->conversationCount(), QStringLiteral("2"));
        QCOMPARE(model->mediaCount(), QStringLiteral("1"));

        // A conversation saved elsewhere shows at once.
        QSignalSpy counts(model.get(), &MacGeneralSettingsModel::countsChanged);
        m_context->insert(newConversation(QStringLiteral("Three")));
        QVERIFY(m_context->save());
        // One save gives one signal, and the count goes from 2 to 3 without a new model.
        QCOMPARE(counts.count(), 1);
        QCOMPARE(model->conversationCount(), QStringLiteral("3"));

        // Cancel leaves every record.
        model->requestClear();
        QVERIFY(model->showingClearConfirmation());
        model->cancelClear();
        QVERIFY(!model->showingClearConfirmation());
        QCOMPARE(model->conversationCount(), QStringLiteral("3"));

        // Asked again because cancelClear() closed the confirmation; the records go only with
        // confirmClear().
        model->requestClear();
        model->confirmClear();
        QVERIFY(!model->showingClearConfirmation());
        QCOMPARE(model->conversationCount(), QStringLiteral("0"));
        QCOMPARE(model->mediaCount(), QStringLiteral("0"));
        // The provider and the persona survive the clearing, while the message is gone together
        // with its conversation.
        QCOMPARE(m_context->fetch<ProviderRecord>().size(), 1);
        QCOMPARE(m_context->fetch<PersonaRecord>().size(), 1);
        QCOMPARE(m_context->fetch<MessageRecord>().size(), 0);
    }

    // German number formatting would turn 1200 into "1.200"; the expected "1200" shows that the
    // count is written as plain digits whatever the language.
    void largeCountsHaveNoGrouping()
    {
        for (int i = 0; i < 1200; ++i)
            m_context->insert(newConversation(QStringLiteral("c%1").arg(i)));
        QVERIFY(m_context->save());
        UserDefaults::standard().setString(QStringLiteral("app_language"), QStringLiteral("de"));
        QCOMPARE(makeModel()->conversationCount(), QStringLiteral("1200"));
    }
};

HALVERN_TEST(GeneralSettingsTest)
#include "GeneralSettingsTest.moc"
