/*
 * Holds an editable copy of one provider's values, fills in models from the provider's service,
 * and writes the copy back on save. Setters change members and signal; the record stays as it is
 * until save. The model list lives as text, and parsing it with the schema address map gives the
 * models that rows, checks and saving use. A fetch runs detached and returns through finishFetch,
 * which opens an import sheet whose result is merged into the text. Saving checks the fields, then
 * goes through keychain, record and store in that order.
 */
#include "settings/providers/ProviderEditorModel.h"

#include <QVariantMap>

#include "model/keychain/KeychainStore.h"
#include "model/records/ProviderRecord.h"
#include "model/store/ModelContext.h"
#include "platform/async/TaskHandle.h"
#include "platform/errors/LocalizedError.h"
#include "platform/i18n/Localization.h"
#include "providers/APIError.h"
#include "providers/ModelListing.h"
#include "settings/providers/ModelImportModel.h"
#include "settings/providers/ProviderFormRules.h"
#include "settings/providers/StoredKey.h"

#include <QDateTime>
#include <QUuid>

namespace halvern {

ProviderEditorModel::ProviderEditorModel(std::shared_ptr<ModelContext> context, ProviderRecord *provider,
                                         ProviderCategory category, QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_provider(provider), m_isExisting(provider != nullptr),
      m_category(category)
{
    // Without a record the members keep the defaults from the header, and the category passed in
    // stands.
    if (!provider)
        return;
    const StoredKey stored = StoredKey::read(provider->credentialID());
    m_storedKey = stored.value;
    m_keyReadable = stored.readable;
    // A key that could not be read may well exist: never treat it as absent.
    m_hadKey = !stored.value.isEmpty() || !stored.readable;
    m_name = provider->name();
    m_kind = provider->kind();
    m_showsKind = m_kind != ProviderKind::custom;
    m_category = provider->category();
    m_baseURL = provider->baseURL();
    m_apiKey = stored.value;
    const QList<ModelOption> models = provider->models();
    m_modelLines = ModelLines::linesText(models);
    // The text form drops schema addresses, so they are kept here by id and joined again on
    // parsing. The first address of a duplicated id wins.
    for (const ModelOption &model : models) {
        if (model.schemaURL && !m_schemaURLs.contains(model.id))
            m_schemaURLs.insert(model.id, *model.schemaURL);
    }
    m_iconURL = provider->iconURL().value_or(QString());
    m_isEnabled = provider->isEnabled();
}

ProviderEditorModel::~ProviderEditorModel()
{
    // A fetch still running ends quietly; it reaches this object only through a guarded pointer.
    m_fetchToken.cancel();
}

void ProviderEditorModel::setName(const QString &v)
{
    if (v != m_name) {
        m_name = v;
        emit nameChanged();
    }
}

void ProviderEditorModel::setKind(const QString &raw)
{
    // The picker offers the two protocols only; a custom provider keeps its kind.
    const auto kind = fromRawValue<ProviderKind>(raw);
    if (!m_showsKind || !kind || *kind == ProviderKind::custom || *kind == m_kind)
        return;
    m_kind = *kind;
    emit kindChanged();
}

void ProviderEditorModel::setBaseURL(const QString &v)
{
    if (v != m_baseURL) {
        m_baseURL = v;
        emit baseURLChanged();
        emit canFetchChanged();
    }
}

void ProviderEditorModel::setApiKey(const QString &v)
{
    // The first call counts as a touch even when the text is unchanged, and keyUnreadable, which
    // shares the apiKeyChanged signal, turns false. For an unreadable key whose field is empty,
    // setting the empty text thus makes a save remove the stored item rather than keep it.
    if (v == m_apiKey && m_keyTouched)
        return;
    m_apiKey = v;
    m_keyTouched = true;
    emit apiKeyChanged();
    emit canFetchChanged();
}

void ProviderEditorModel::setModelLines(const QString &v)
{
    if (v != m_modelLines) {
        m_modelLines = v;
        emit modelLinesChanged();
    }
}

// Parsed anew on each read, so the rows cannot drift from the text; modelLinesChanged is what
// tells a view to read them again.
QVariantList ProviderEditorModel::modelRows() const
{
    QVariantList rows;
    for (const ModelOption &model : ModelLines::parsedModels(m_modelLines, m_schemaURLs))
        rows.append(QVariantMap{{QStringLiteral("id"), model.id},
                                {QStringLiteral("name"), model.name},
                                {QStringLiteral("reasoning"), model.supportsReasoning},
                                {QStringLiteral("vision"), model.supportsVision}});
    return rows;
}

void ProviderEditorModel::setIconURL(const QString &v)
{
    if (v != m_iconURL) {
        m_iconURL = v;
        emit iconURLChanged();
    }
}

void ProviderEditorModel::setIsEnabled(bool v)
{
    if (v != m_isEnabled) {
        m_isEnabled = v;
        emit isEnabledChanged();
    }
}

void ProviderEditorModel::setRevealKey(bool v)
{
    if (v != m_revealKey) {
        m_revealKey = v;
        emit revealKeyChanged();
    }
}

ProviderRecord *ProviderEditorModel::provider() const
{
    return m_provider;
}

bool ProviderEditorModel::canFetch() const
{
    // The raw field texts: blanks count as text here and fail in the request instead.
    return !m_isFetchingModels && !m_baseURL.isEmpty() && !m_apiKey.isEmpty();
}

QList<ModelOption> ProviderEditorModel::parsedModels() const
{
    return ModelLines::parsedModels(m_modelLines, m_schemaURLs);
}

QSet<QString> ProviderEditorModel::selectedFetchedModelIDs() const
{
    // Without an open sheet there is no ticked set, so the result is empty.
    return m_importModel ? m_importModel->tickedIDs() : QSet<QString>();
}

void ProviderEditorModel::setErrorMessage(const QString &text)
{
    if (text != m_errorMessage) {
        m_errorMessage = text;
        emit errorMessageChanged();
    }
}

void ProviderEditorModel::setSyncMessage(const QString &text)
{
    if (text != m_syncMessage) {
        m_syncMessage = text;
        emit syncMessageChanged();
    }
}

void ProviderEditorModel::dismissError()
{
    setErrorMessage(QString());
}

void ProviderEditorModel::fetchModels()
{
    // canFetch is false while a fetch runs, so a second call ends here and two runs do not
    // overlap. This relies on the busy flag being set before the launch below.
    if (!canFetch())
        return;
    setSyncMessage(QString());
    m_isFetchingModels = true;
    emit isFetchingModelsChanged();
    emit canFetchChanged();

    // The run owns copies of what it sends and reaches the editor only through a guarded pointer:
    // a sheet closed meanwhile is never written to.
    const QPointer<ProviderEditorModel> self(this);
    const ProviderKind kind = m_kind;
    const ProviderCategory category = m_category;
    const QString baseURL = m_baseURL.trimmed();
    const QString apiKey = m_apiKey.trimmed();
    // The run listens to the editor's own token, which the destructor cancels, and leaves the
    // token handed to the lambda unused.
    const CancelToken token = m_fetchToken;
    launchDetached(
        [self, kind, category, baseURL, apiKey, token](CancelToken) -> QCoro::Task<> {
            std::optional<QList<ModelOption>> models;
            QString error;
            try {
                // Named first: temporaries inside a co_await expression are not safe with g++ 12.
                auto listing = AIService::listModels(kind, category, baseURL, apiKey, token);
                QList<ModelOption> listed = co_await listing;
                models = listed;
            } catch (const Cancelled &) {
                // m_fetchToken is cancelled in the destructor and nowhere else, so there is no
                // editor left to report to.
                co_return;
            } catch (const LocalizedError &failure) {
                error = failure.localizedDescription();
            } catch (const std::exception &) {
                error = APIError(APIError::Case::invalidResponse).localizedDescription();
            }
            // The editor can be destroyed while the listing is awaited, so the pointer is tested
            // after the wait. If the listing threw, `models` is still unset, and finishFetch takes
            // that as the failure.
            if (self)
                self->finishFetch(models, error);
        },
        QStringLiteral("model list fetch"));
}

void ProviderEditorModel::finishFetch(const std::optional<QList<ModelOption>> &models, const QString &error)
{
    // The busy state ends before the result is looked at, so the fetch can be repeated after a
    // failure as well.
    m_isFetchingModels = false;
    emit isFetchingModelsChanged();
    emit canFetchChanged();
    if (!models) {
        setErrorMessage(error);
        return;
    }
    // Models already in the text start out ticked: with text ids a, b and a returned list b, c,
    // the sheet opens with b ticked. A returned schema address replaces the known one at once,
    // whatever is later imported.
    const QStringList currentIDs = ModelLines::ids(parsedModels());
    QSet<QString> ticked;
    for (const ModelOption &model : *models) {
        if (model.schemaURL)
            m_schemaURLs.insert(model.id, *model.schemaURL);
        if (currentIDs.contains(model.id))
            ticked.insert(model.id);
    }
    m_fetchedModels = *models;
    const QString providerName = m_name.isEmpty() ? localized(QStringLiteral("provider.import.current")) : m_name;
    // The sheet is a child of the editor, so it is destroyed with it at the latest, and an earlier
    // sheet is released by setImportModel.
    auto *sheet = new ModelImportModel(providerName, m_category, m_fetchedModels, ticked, this);
    connect(sheet, &ModelImportModel::imported, this, &ProviderEditorModel::applyImportedModels);
    setImportModel(sheet);
}

// The new pointer is set and announced before the old sheet goes, so a binding can let go of the
// old one first. deleteLater is needed because closing can happen inside the old sheet's own
// imported signal, by way of applyImportedModels; a plain delete there would destroy the sender
// while it is still emitting.
void ProviderEditorModel::setImportModel(ModelImportModel *model)
{
    if (model == m_importModel)
        return;
    ModelImportModel *old = m_importModel;
    m_importModel = model;
    emit importModelChanged();
    if (old)
        old->deleteLater();
}

void ProviderEditorModel::closeImport()
{
    setImportModel(nullptr);
}

// The merge needs the complete fetched list as well as the chosen models, since a returned model
// left unticked has its line removed. The sheet is closed last, after the text and the message are
// set.
void ProviderEditorModel::applyImportedModels(const QList<ModelOption> &models)
{
    setModelLines(ModelLines::mergeImported(m_modelLines, m_schemaURLs, m_fetchedModels, models));
    setSyncMessage(localizedFormat(QStringLiteral("provider.imported.format"), {qlonglong(models.size())}));
    closeImport();
}

// The checks run in the order name, address, models, record, and the first that fails sets the
// message and ends the save before the keychain or the record is written. Name and address are
// trimmed for checking and storing, while the fields keep what was typed.
bool ProviderEditorModel::save()
{
    const QString name = m_name.trimmed();
    const QString baseURL = m_baseURL.trimmed();
    const QList<ModelOption> models = parsedModels();
    const bool isEnabled = ProviderFormRules::newOnState(m_isEnabled, m_isExisting, m_hadKey, m_apiKey);

    if (name.isEmpty()) {
        setErrorMessage(localized(QStringLiteral("provider.error.noName")));
        return false;
    }
    if (!ProviderFormRules::isAcceptedBaseURL(baseURL)) {
        setErrorMessage(localized(QStringLiteral("provider.error.badURL")));
        return false;
    }
    if (models.isEmpty()) {
        setErrorMessage(localized(QStringLiteral("provider.error.noModels")));
        return false;
    }
    // The guarded pointer turns null when the record object is destroyed; isDeleted covers a
    // record that is deleted but still in memory.
    if (m_isExisting && (!m_provider || m_provider->isDeleted())) {
        // Deleted elsewhere while the sheet was open: nothing left to write to.
        setErrorMessage(localized(QStringLiteral("provider.error.gone")));
        return false;
    }
    if (!writeProvider(name, baseURL, models, isEnabled))
        return false;
    emit saved();
    return true;
}

bool ProviderEditorModel::writeProvider(const QString &name, const QString &baseURL, const QList<ModelOption> &models,
                                        bool isEnabled)
{
    // A new provider gets a fresh id for its key on each attempt. An existing one keeps its id, so
    // its key is replaced under the same entry.
    const QString credentialID = m_isExisting ? m_provider->credentialID()
                                              : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString typedKey = m_apiKey.trimmed();
    // An unreadable stored key is left alone unless the user typed into the field.
    const bool keepItem = !m_keyReadable && !m_keyTouched;
    // At most one of the two flags is set: a filled field writes the key, an empty one removes it,
    // and keepItem turns both off.
    const bool writeKey = !keepItem && !m_apiKey.isEmpty();
    const bool removeKey = !keepItem && m_apiKey.isEmpty();

    // The key first, replaced in place: a refusal leaves the old key and writes nothing else.
    if (writeKey) {
        try {
            KeychainStore::save(typedKey, credentialID);
        } catch (const LocalizedError &error) {
            setErrorMessage(error.localizedDescription());
            return false;
        }
    }

    const QString iconText = m_iconURL.trimmed();
    const std::optional<QString> iconURL = iconText.isEmpty() ? std::nullopt : std::optional<QString>(iconText);
    if (m_isExisting) {
        ProviderRecord *record = m_provider;
        record->setName(name);
        record->setKindRaw(rawValue(m_kind));
        record->setCategoryRaw(rawValue(m_category));
        record->setBaseURL(baseURL);
        record->setModels(models);
        record->setIconURL(iconURL);
        record->setIsEnabled(isEnabled);
    } else {
        auto record = std::make_unique<ProviderRecord>(QUuid::createUuid(), name, m_kind, m_category, baseURL, models,
                                                       isEnabled, credentialID, QDateTime::currentDateTimeUtc());
        record->setIconURL(iconURL);
        // The context takes over the new record, and m_provider only watches it.
        m_provider = m_context->insert(std::move(record));
    }

    // One transaction; a failure rolls the context back to its saved state, so the record keeps
    // (or a new one loses) nothing of this form, and the key goes back to what it was.
    if (!m_context->save()) {
        // A new provider that failed to save is let go, so the next attempt builds another record.
        // Its key was stored under this attempt's id, and m_storedKey is empty for a new provider,
        // so the branch below removes that key instead of restoring one.
        if (!m_isExisting)
            m_provider = nullptr;
        if (writeKey) {
            if (m_storedKey.isEmpty()) {
                KeychainStore::remove(credentialID);
            } else {
                try {
                    KeychainStore::save(m_storedKey, credentialID);
                } catch (const LocalizedError &) {
                }
            }
        }
        // A general message stands in when the context has no error to give.
        const auto &failure = m_context->lastError();
        setErrorMessage(failure ? failure->localizedDescription() : localized(QStringLiteral("provider.error.saveFailed")));
        return false;
    }
    // A cleared key goes only once the provider is safely saved.
    if (removeKey)
        KeychainStore::remove(credentialID);
    return true;
}

} // namespace halvern
