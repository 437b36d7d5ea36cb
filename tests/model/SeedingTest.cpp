/*
 * Checks what a data space receives on first use and how migrations change its providers.
 * seedDefaultData fills an empty space, adds an Anthropic provider once to a space that already
 * has another provider, and leaves the chat-only and Haiku migrations marked as done; other cases
 * call those two directly. Completion is recorded in UserDefaults::standard() under a name with
 * the space as suffix. A flag may be set only once the save went through, so several cases make a
 * save or a fetch fail.
 */
#include "StoreFixture.h"
#include "TestRegistry.h"

#include "model/keychain/KeychainStore.h"
#include "model/seed/DefaultData.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"
#include "platform/keychain/MemorySecretBackend.h"

#include <QTest>

#include <algorithm>

using namespace halvern;
using namespace halvern::test;

namespace {
// The constructor takes enums, which cannot express texts such as zezere or Chat, so the raw
// values are written afterwards. No key is stored; a case that needs one saves it under
// credentialID().
std::unique_ptr<ProviderRecord> provider(const QString &kindRaw, const QString &categoryRaw = "chat",
                                         const QString &baseURL = "https://example.com")
{
    auto p = std::make_unique<ProviderRecord>(QUuid::createUuid(), "P " + kindRaw, ProviderKind::openAI, ProviderCategory::chat,
                                              baseURL, QList<ModelOption>{}, true, QUuid::createUuid().toString(), at(5));
    p->setKindRaw(kindRaw);
    p->setCategoryRaw(categoryRaw);
    return p;
}
bool flag(const QString &name, const QString &space = "local")
{
    return UserDefaults::standard().boolOr(name + "@" + space, false);
}
} // namespace

class SeedingTest : public QObject {
    Q_OBJECT
    std::unique_ptr<MemorySecretBackend> backend;
    std::unique_ptr<StoreFile> file;
    std::shared_ptr<ModelContainer> container;
    std::shared_ptr<ModelContext> context;

private slots:
    // UserDefaults::standard() and the keychain backend are shared by the whole process, so
    // whatever an earlier case left there must go. The fixed language keeps localized texts
    // independent of the machine.
    void init()
    {
        backend = std::make_unique<MemorySecretBackend>();
        KeychainStore::setBackend(backend.get());
        UserDefaults::standard().removeAll();
        UserDefaults::standard().setString("app_language", "en");
        file = std::make_unique<StoreFile>();
        container = file->open();
        context = container->mainContext();
    }
    void cleanup()
    {
        // Context and container have to go before their store file, which the next init replaces
        // first. The keychain must also drop its pointer, since that init destroys the backend
        // behind it.
        context.reset();
        container.reset();
        KeychainStore::setBackend(nullptr);
    }

    void emptySpaceGetsTheFirstRunSeed()
    {
        seedDefaultData(*context);
        auto providers = context->fetch<ProviderRecord>(FetchDescriptor().sorted(ProviderRecord::CreatedAt));
        QCOMPARE(providers.size(), 2);
        QCOMPARE(providers[0]->name(), QString("OpenAI"));
        QCOMPARE(providers[0]->kindRaw(), QString("openAI"));
        QCOMPARE(providers[0]->baseURL(), QString("https://api.openai.com"));
        QCOMPARE(providers[1]->name(), localized("kind.anthropic"));
        QCOMPARE(providers[1]->kindRaw(), QString("anthropic"));
        QCOMPARE(providers[1]->baseURL(), QString("https://api.anthropic.com"));
        for (auto *p : providers) {
            QCOMPARE(p->categoryRaw(), QString("chat"));
            QVERIFY(!p->isEnabled());
            QVERIFY(!QUuid::fromString(p->credentialID()).isNull());
            QVERIFY(!p->iconURL());
        }
        const QList<ModelOption> openAIModels{{"gpt-4o", "GPT-4o", false, true, {}}, {"gpt-4o-mini", "GPT-4o Mini", false, true, {}}};
        const QList<ModelOption> anthropicModels{{"claude-sonnet-5-5", "Claude Sonnet 5.5", true, true, {}},
                                                 {"claude-haiku-5-5", "Claude Haiku 5.5", true, true, {}}};
        QCOMPARE(providers[0]->models(), openAIModels);
        QCOMPARE(providers[1]->models(), anthropicModels);
        auto personas = context->fetch<PersonaRecord>(FetchDescriptor().sorted(PersonaRecord::CreatedAt));
        QCOMPARE(personas.size(), 2);
        QCOMPARE(personas[0]->name(), localized("seed.persona.concise.name"));
        QCOMPARE(personas[0]->prompt(), localized("seed.persona.concise.prompt"));
        QCOMPARE(personas[1]->details(), localized("seed.persona.teacher.details"));
        // The comparison above would also hold if localized() returned the key itself, so that is
        // ruled out here.
        QVERIFY(personas[0]->name() != "seed.persona.concise.name");
        QVERIFY(flag("seed.completed"));
        // A freshly seeded space is marked for the later steps too; otherwise they could still run
        // over data the user has edited since.
        QVERIFY(flag("seed.anthropicGemini.completed"));
        QVERIFY(flag("migration.chatOnlyProviders.v1"));
        QVERIFY(flag("migration.claudeHaikuReasoning.v1"));

        // A second pass adds nothing, even after the user deleted everything.
        for (auto *p : context->fetch<ProviderRecord>())
            context->remove(p);
        QVERIFY(context->save());
        seedDefaultData(*context);
        QVERIFY(context->fetch<ProviderRecord>().isEmpty());
    }

    void builtInProviderOnlyGetsAnthropicOnce()
    {
        auto *builtIn = context->insert(provider("zezere"));
        UserDefaults::standard().setString("account.providerID@local", Record::uuidText(builtIn->id()));
        QVERIFY(context->save());
        seedDefaultData(*context);
        auto providers = context->fetch<ProviderRecord>();
        QCOMPARE(providers.size(), 2); // the built-in one survived the chat-only migration
        QVERIFY(std::any_of(providers.begin(), providers.end(), [](auto *p) { return p->kindRaw() == "anthropic"; }));
        QVERIFY(context->fetch<PersonaRecord>().isEmpty());
        for (auto *p : context->fetch<ProviderRecord>())
            if (p->kindRaw() == "anthropic")
                context->remove(p);
        QVERIFY(context->save());
        seedDefaultData(*context);
        // The built-in provider remains alone: the flag from the first pass keeps the deleted
        // Anthropic one from coming back.
        QCOMPARE(context->fetch<ProviderRecord>().size(), 1);
    }

    void spaceWithoutProvidersAfterSeedGetsNoAnthropic()
    {
        // Setting the flag by hand makes this look like a space that was seeded and then emptied.
        // The Anthropic step adds nothing but still marks itself done.
        UserDefaults::standard().setBool("seed.completed@local", true);
        seedDefaultData(*context);
        QVERIFY(context->fetch<ProviderRecord>().isEmpty());
        QVERIFY(flag("seed.anthropicGemini.completed"));
    }

    void chatOnlyMigration()
    {
        auto *image = context->insert(provider("openAI", "image"));
        // The raw category is compared exactly, so Chat is deleted although category() would read
        // it as chat.
        auto *capital = context->insert(provider("openAI", "Chat"));
        // A custom provider is kept and turned into openAI without a key, while deepSeek and
        // doubao need one to be kept. gemini is deleted even with a key.
        auto *custom = context->insert(provider("custom"));
        auto *deepSeekNoKey = context->insert(provider("deepSeek"));
        auto *deepSeekKey = context->insert(provider("deepSeek"));
        // Outer spaces and the trailing slash are cut, and /api/v3 is added unless the address
        // already ends in it. This one keeps a single /api/v3; the next one ends in /v1/api/v3.
        auto *doubaoV3 = context->insert(provider("doubao", "chat", " https://ark.example.com/api/v3/ "));
        auto *doubaoV1 = context->insert(provider("doubao", "chat", "https://ark.example.com/v1"));
        auto *doubaoNoKey = context->insert(provider("doubao"));
        auto *gemini = context->insert(provider("gemini"));
        const QList<ProviderRecord *> keyed{image, deepSeekKey, doubaoV3, doubaoV1, gemini};
        for (auto *p : keyed)
            KeychainStore::save("key", p->credentialID());
        QVERIFY(context->save());
        const QString imageCredential = image->credentialID();

        migrateChatOnlyProviders(*context);
        QVERIFY(flag("migration.chatOnlyProviders.v1"));
        QVERIFY(image->isDeleted() && capital->isDeleted() && deepSeekNoKey->isDeleted() && doubaoNoKey->isDeleted()
                && gemini->isDeleted());
        QCOMPARE(custom->kindRaw(), QString("openAI"));
        QCOMPARE(deepSeekKey->kindRaw(), QString("openAI"));
        QCOMPARE(doubaoV3->kindRaw(), QString("openAI"));
        QCOMPARE(doubaoV3->baseURL(), QString("https://ark.example.com/api/v3"));
        QCOMPARE(doubaoV1->baseURL(), QString("https://ark.example.com/v1/api/v3"));
        // The key goes with a deleted provider, but a converted one keeps its key.
        QCOMPARE(KeychainStore::read(imageCredential), QString());
        QCOMPARE(KeychainStore::read(deepSeekKey->credentialID()), QString("key"));
    }

    void failedSaveKeepsKeysAndFlag()
    {
        auto *image = context->insert(provider("openAI", "image"));
        KeychainStore::save("secret", image->credentialID());
        QVERIFY(context->save());
        // The save inside the migration fails. Removing the key before the commit would leave a
        // provider without its key, and setting the flag early would record work that was not
        // done.
        context->setBeforeCommitHook([] { throw StoreError(StoreError::Kind::Transient, 13, "disk full"); });
        migrateChatOnlyProviders(*context);
        QVERIFY(!flag("migration.chatOnlyProviders.v1"));
        QVERIFY(!image->isDeleted());
        QCOMPARE(KeychainStore::read(image->credentialID()), QString("secret"));

        // The first-run seed fails the same way and is built again next time.
        context->remove(image);
        context->setBeforeCommitHook({});
        QVERIFY(context->save());
        context->setBeforeCommitHook([] { throw StoreError(StoreError::Kind::Transient, 13, "disk full"); });
        seedDefaultData(*context);
        QVERIFY(!flag("seed.completed"));
        // The unsaved records must be withdrawn from the context, otherwise the next pass would
        // find them and not start from an empty space.
        QVERIFY(context->fetch<ProviderRecord>().isEmpty());
        context->setBeforeCommitHook({});
        seedDefaultData(*context);
        QCOMPARE(context->fetch<ProviderRecord>().size(), 2);
        QCOMPARE(context->fetch<PersonaRecord>().size(), 2);
    }

    void failedFetchInsertsNothingAndSetsNoFlag()
    {
        // The fetch works while the table exists. Once it is dropped, a failed fetch must not be
        // taken for an empty space, or personas would be seeded and flags set over data that could
        // not be read.
        QVERIFY(context->fetch<ProviderRecord>().isEmpty());
        QCOMPARE(file->query("DROP TABLE \"ProviderRecord\""), QString());
        seedDefaultData(*context);
        QVERIFY(!flag("seed.completed"));
        QVERIFY(!flag("migration.chatOnlyProviders.v1"));
        QVERIFY(!flag("seed.anthropicGemini.completed"));
        QCOMPARE(file->count("PersonaRecord"), 0);
    }

    void haikuReasoningMigration()
    {
        auto *anthropic = context->insert(provider("anthropic"));
        // The fields after the name are supportsReasoning and supportsVision. The entries share an
        // id, so position tells them apart: the first and third have vision and gain reasoning,
        // the second has none and stays as it is.
        anthropic->setModels({{"claude-haiku-5-5", "H", false, true, {}}, {"claude-haiku-5-5", "H2", false, false, {}},
                              {"claude-haiku-5-5", "H3", false, true, {}}});
        auto *custom = context->insert(provider("custom"));
        custom->setModels({{"claude-haiku-5-5", "H", false, true, {}}});
        QVERIFY(context->save());
        migrateClaudeHaikuReasoning(*context);
        QVERIFY(flag("migration.claudeHaikuReasoning.v1"));
        const auto models = anthropic->models();
        QVERIFY(models[0].supportsReasoning);
        QVERIFY(!models[1].supportsReasoning);
        QVERIFY(models[2].supportsReasoning);
        QVERIFY(!custom->models()[0].supportsReasoning);
    }

    void flagsArePerSpace()
    {
        seedDefaultData(*context);
        UserDefaults::standard().setString("data.space.current", "user-7");
        // The first pass set the flag for local alone. Switching the current space changes the
        // suffix, so the second store gets its own two providers.
        QVERIFY(!UserDefaults::standard().boolOr("seed.completed@user-7", false));
        StoreFile other;
        auto otherContainer = other.open();
        seedDefaultData(*otherContainer->mainContext());
        QCOMPARE(otherContainer->mainContext()->fetch<ProviderRecord>().size(), 2);
        QVERIFY(flag("seed.completed", "user-7"));
    }
};

HALVERN_TEST(SeedingTest)
#include "SeedingTest.moc"
