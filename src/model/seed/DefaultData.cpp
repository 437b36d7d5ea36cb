/*
 * Brings the stored providers and personas of the current data space up to date at launch.
 * seedDefaultData runs the two migrations first, then either fills an empty space or leaves a
 * filled one to seedAnthropicProviderOnce. The steps meet in the ModelContext they change and in
 * the per-space flags kept in UserDefaults. Those flags are formed from whichever space is current
 * at the moment of the call, so the context passed in must belong to that space.
 */
#include "model/seed/DefaultData.h"

#include "model/account/AccountStore.h"
#include "model/keychain/KeychainStore.h"
#include "model/persistence/PersistenceController.h"
#include "model/records/PersonaRecord.h"
#include "model/records/ProviderRecord.h"
#include "model/store/ModelContext.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"
#include "platform/log/Log.h"

#include <QUuid>

namespace halvern {

namespace {

// The space is read anew on each call: "seed.completed" becomes "seed.completed@user-42" while
// user-42 is current, and "seed.completed@local" when no space is stored.
QString spaceFlag(const char *name)
{
    UserDefaults &defaults = UserDefaults::standard();
    const QString space = defaults.string(QStringLiteral("data.space.current")).value_or(QStringLiteral("local"));
    return UserDefaults::spaceKey(QLatin1StringView(name), space);
}

// A flag that was never written counts as false, which makes the step run.
bool flagSet(const char *name)
{
    return UserDefaults::standard().boolOr(spaceFlag(name), false);
}

void setFlag(const char *name)
{
    UserDefaults::standard().setBool(spaceFlag(name), true);
}

// All providers, or nothing when the store cannot be read.
std::optional<QList<ProviderRecord *>> fetchProviders(ModelContext &context)
{
    try {
        return context.fetch<ProviderRecord>();
    } catch (const StoreError &error) {
        // No value, rather than an empty list, keeps a failed read apart from a new space:
        // seedDefaultData seeds on an empty list, and seedAnthropicProviderOnce marks itself done
        // on one.
        qCWarning(modelsLog).noquote() << QStringLiteral("Providers could not be read: %1").arg(error.localizedDescription());
        return std::nullopt;
    }
}

// This is the name under which the keychain is asked for the provider's key. No key is stored
// here, so a seeded provider starts without one.
QString newCredentialID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

std::unique_ptr<ProviderRecord> makeOpenAIProvider()
{
    const QList<ModelOption> models{
        {QStringLiteral("gpt-4o"), QStringLiteral("GPT-4o"), false, true, std::nullopt},
        {QStringLiteral("gpt-4o-mini"), QStringLiteral("GPT-4o Mini"), false, true, std::nullopt},
    };
    return std::make_unique<ProviderRecord>(QUuid::createUuid(), QStringLiteral("OpenAI"), ProviderKind::openAI,
                                            ProviderCategory::chat, QLatin1StringView(seed::openAIBaseURL), models, false,
                                            newCredentialID(), QDateTime::currentDateTimeUtc());
}

// The key "concise" looks up "seed.persona.concise.name", ".details" and ".prompt", so a further
// persona needs these three strings. The wording is that of the language in use when the space is
// seeded.
std::unique_ptr<PersonaRecord> makePersona(const QString &key)
{
    const QString prefix = QStringLiteral("seed.persona.") + key;
    return std::make_unique<PersonaRecord>(QUuid::createUuid(), localized(prefix + QStringLiteral(".name")),
                                           localized(prefix + QStringLiteral(".details")),
                                           localized(prefix + QStringLiteral(".prompt")), QDateTime::currentDateTimeUtc());
}

// Cuts slashes and spaces off both ends, then adds the version path unless it is there: "example/
// " and "example/api/v3/" both become "example/api/v3".
QString doubaoBaseURL(const QString &baseURL)
{
    qsizetype start = 0, end = baseURL.size();
    auto trimmable = [](QChar c) { return c == u'/' || c == u' '; };
    // Both loops test the bounds before they read a character, so an empty text or one made of
    // slashes alone ends with start equal to end.
    while (start < end && trimmable(baseURL[start]))
        ++start;
    while (end > start && trimmable(baseURL[end - 1]))
        --end;
    QString url = baseURL.mid(start, end - start);
    if (!url.endsWith(QLatin1StringView("/api/v3")))
        url += QStringLiteral("/api/v3");
    return url;
}

} // namespace

std::unique_ptr<ProviderRecord> makeAnthropicProvider()
{
    const QList<ModelOption> models{
        {QStringLiteral("claude-sonnet-5-5"), QStringLiteral("Claude Sonnet 5.5"), true, true, std::nullopt},
        {QStringLiteral("claude-haiku-5-5"), QStringLiteral("Claude Haiku 5.5"), true, true, std::nullopt},
    };
    return std::make_unique<ProviderRecord>(QUuid::createUuid(), localized(QStringLiteral("kind.anthropic")),
                                            ProviderKind::anthropic, ProviderCategory::chat,
                                            QLatin1StringView(seed::anthropicBaseURL), models, false, newCredentialID(),
                                            QDateTime::currentDateTimeUtc());
}

void seedDefaultData(ModelContext &context)
{
    // The migrations run ahead of the seed because the first may remove the last provider. An
    // unseeded space emptied that way then gets the defaults below.
    migrateChatOnlyProviders(context);
    migrateClaudeHaikuReasoning(context);
    // A seeded space can still lack the Anthropic provider, which has a flag of its own.
    if (flagSet("seed.completed")) {
        seedAnthropicProviderOnce(context);
        return;
    }
    const auto providers = fetchProviders(context);
    if (!providers)
        return; // an unreadable store is not an empty one: seeding now could duplicate it later
    // Providers without the flag mean the space was filled some other way. It counts as seeded,
    // and neither the OpenAI provider nor the personas are added.
    if (!providers->isEmpty()) {
        setFlag("seed.completed");
        seedAnthropicProviderOnce(context);
        return;
    }
    ProviderRecord *openAI = context.insert(makeOpenAIProvider());
    ProviderRecord *anthropic = context.insert(makeAnthropicProvider());
    // Lists ordered by creation show OpenAI first, even when both were made in the same millisecond.
    if (anthropic->createdAt() <= openAI->createdAt())
        anthropic->setCreatedAt(openAI->createdAt().addMSecs(1));
    context.insert(makePersona(QStringLiteral("concise")));
    context.insert(makePersona(QStringLiteral("teacher")));
    // One save covers both providers and both personas, and both flags depend on it. Without the
    // second flag, a user who deleted the seeded Anthropic provider would get it back at the next
    // launch.
    if (PersistenceController::save(context)) {
        setFlag("seed.completed");
        setFlag("seed.anthropicGemini.completed");
    }
}

// Running this again over its own result changes nothing: what it keeps is the built-in provider
// or a chat provider of kind openAI or anthropic, and those pass through untouched.
void migrateChatOnlyProviders(ModelContext &context)
{
    if (flagSet("migration.chatOnlyProviders.v1"))
        return;
    const auto providers = fetchProviders(context);
    if (!providers)
        return;
    QStringList removedCredentials;
    for (ProviderRecord *provider : *providers) {
        // Tested before category and kind, so the built-in provider stays whatever these say.
        if (AccountStore::isBuiltInProvider(provider->id()))
            continue;
        // The key decides only for the kinds deepSeek and doubao; a custom provider is kept
        // without one.
        const bool hasKey = !KeychainStore::read(provider->credentialID()).isEmpty();
        const QString kind = provider->kindRaw();
        bool remove = provider->categoryRaw() != QLatin1StringView("chat");
        if (!remove) {
            // The empty branch is deliberate in effect: these two kinds stay as they are and must
            // not reach the final else, which removes.
            if (kind == QLatin1StringView("openAI") || kind == QLatin1StringView("anthropic")) {
            } else if (kind == QLatin1StringView("custom")) {
                provider->setKindRaw(QStringLiteral("openAI"));
            } else if (kind == QLatin1StringView("deepSeek") && hasKey) {
                provider->setKindRaw(QStringLiteral("openAI"));
            } else if (kind == QLatin1StringView("doubao") && hasKey) {
                provider->setKindRaw(QStringLiteral("openAI"));
                // The kind no longer tells that this was a doubao provider, so its version path
                // has to be part of the stored address from here on.
                provider->setBaseURL(doubaoBaseURL(provider->baseURL()));
            } else {
                // Reached by deepSeek and doubao without a key and by kinds not named above.
                remove = true;
            }
        }
        if (remove) {
            // The credential is noted before the record is removed, as the record is not touched
            // after that.
            removedCredentials << provider->credentialID();
            context.remove(provider);
        }
    }
    if (!PersistenceController::save(context))
        return;
    // Keys go only once the providers are gone for good; a failed save keeps both.
    for (const QString &credential : std::as_const(removedCredentials))
        KeychainStore::remove(credential);
    setFlag("migration.chatOnlyProviders.v1");
}

void migrateClaudeHaikuReasoning(ModelContext &context)
{
    if (flagSet("migration.claudeHaikuReasoning.v1"))
        return;
    const auto providers = fetchProviders(context);
    if (!providers)
        return;
    for (ProviderRecord *provider : *providers) {
        if (provider->kindRaw() != QLatin1StringView("anthropic"))
            continue;
        // This list is a copy, so edits to it reach the record only through setModels below.
        QList<ModelOption> models = provider->models();
        bool changed = false;
        for (ModelOption &model : models) {
            // The id must match exactly, and an entry without vision support is left alone.
            if (model.id == QLatin1StringView("claude-haiku-5-5") && model.supportsVision && !model.supportsReasoning) {
                model.supportsReasoning = true;
                changed = true;
            }
        }
        if (changed)
            provider->setModels(models);
    }
    if (PersistenceController::save(context))
        setFlag("migration.claudeHaikuReasoning.v1");
}

void seedAnthropicProviderOnce(ModelContext &context)
{
    if (flagSet("seed.anthropicGemini.completed"))
        return;
    const auto providers = fetchProviders(context);
    if (!providers)
        return;
    // A space with no providers at all stays that way. Nothing has changed, so the flag needs no
    // save before it.
    if (providers->isEmpty()) {
        setFlag("seed.anthropicGemini.completed");
        return;
    }
    bool hasAnthropic = false;
    for (ProviderRecord *provider : *providers)
        hasAnthropic = hasAnthropic || provider->kindRaw() == QLatin1StringView("anthropic");
    // An existing provider of kind anthropic is enough, whatever its name or address; the step is
    // then done without an insert.
    if (!hasAnthropic)
        context.insert(makeAnthropicProvider());
    if (PersistenceController::save(context))
        setFlag("seed.anthropicGemini.completed");
}

} // namespace halvern
