/*
 * Builds a store of sample providers on first use and hands QML either a provider list over it or
 * an editor that has already tried to save. Both go through context(), so they share one in-memory
 * store and one keychain backend. KeychainStore is pointed at that backend before the sample keys
 * are saved.
 */
#include "settings/providers/SettingsPreviewData.h"

#include "model/keychain/KeychainStore.h"
#include "model/records/ProviderRecord.h"
#include "model/records/StoreSchema.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "platform/keychain/MemorySecretBackend.h"
#include "settings/providers/ProviderEditorModel.h"
#include "settings/providers/ProviderListModel.h"

#include <QQmlEngine>
#include <QUuid>

namespace halvern {

std::shared_ptr<ModelContext> SettingsPreviewData::context()
{
    if (m_context)
        return m_context;
    // Static because KeychainStore is given its bare address: the backend has to outlive this
    // object and its context.
    static MemorySecretBackend keychain;
    KeychainStore::setBackend(&keychain);
    m_context = ModelContainer::inMemory(storeSchema())->mainContext();
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'760'000'000'000);
    struct Sample {
        const char *name;
        ProviderKind kind;
        const char *baseURL;
        QList<ModelOption> models;
        bool enabled;
        const char *key;
    };
    const QList<Sample> samples{
        {"OpenAI", ProviderKind::openAI, "https://api.openai.com/v1",
         {{"gpt-4o", "GPT-4o", false, true, {}}, {"o3-mini", "o3-mini", true, false, {}}}, true, "sk-preview"},
        {"Claude", ProviderKind::anthropic, "https://api.anthropic.com",
         {{"claude-sonnet-4", "Claude Sonnet 4", true, true, {}}}, true, ""},
        {"DeepSeek", ProviderKind::openAI, "https://api.deepseek.com/v1",
         {{"deepseek-chat", "DeepSeek Chat", false, false, {}}, {"deepseek-reasoner", "DeepSeek Reasoner", true, false, {}}},
         false, "sk-preview"},
        {"Local gateway", ProviderKind::custom, "http://127.0.0.1:8080/v1", {}, true, ""},
    };
    for (int i = 0; i < samples.size(); ++i) {
        const Sample &s = samples.at(i);
        const QString credential = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        // Each record is dated one second after the one before, the fourth at start plus 3
        // seconds, so an oldest-first list keeps the order written above.
        m_context->insert(std::make_unique<ProviderRecord>(QUuid::createUuid(), QString::fromUtf8(s.name), s.kind,
                                                           ProviderCategory::chat, QString::fromUtf8(s.baseURL),
                                                           s.models, s.enabled, credential, start.addSecs(i)));
        // Tests the first character, so an entry with an empty key stores no keychain item.
        if (*s.key)
            KeychainStore::save(QString::fromUtf8(s.key), credential);
    }
    m_context->save();
    return m_context;
}

QObject *SettingsPreviewData::providerList()
{
    auto *model = new ProviderListModel(context(), ProviderCategory::chat);
    // The model has no parent, so the QML engine is made its owner and collects it once script
    // lets go of it.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
    return model;
}

QObject *SettingsPreviewData::editorWithError()
{
    auto *editor = new ProviderEditorModel(context(), nullptr, ProviderCategory::chat);
    editor->setName(QStringLiteral("Acme AI"));
    editor->setBaseURL(QStringLiteral("ftp://models.example.com"));
    editor->setModelLines(QStringLiteral("acme-large|Acme Large\nacme-vision|Acme Vision|vision"));
    // Comes after the setters because it judges what they put in; the ftp address is what it
    // refuses.
    editor->save();
    QQmlEngine::setObjectOwnership(editor, QQmlEngine::JavaScriptOwnership);
    return editor;
}

} // namespace halvern
