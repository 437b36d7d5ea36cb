/*
 * Backs a settings pane by reading its preferences straight from the defaults store and keeping
 * only the record counts, the version text and the confirmation flag itself. A setter just writes
 * to the store; the bindings learn of a change through onDefaultChanged, which filters the store's
 * keys. Counts are taken at construction and again after a save or rollback of the shared context.
 * Clearing takes two steps: requestClear raises the flag, and only confirmClear deletes.
 */
#include "settings/general/MacGeneralSettingsModel.h"

#include "chat/mascot/ChatMascotModel.h"
#include "model/media/LocalDataClearing.h"
#include "model/records/ConversationRecord.h"
#include "model/records/GeneratedMediaRecord.h"
#include "model/store/ModelContext.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"
#include "settings/general/AppVersion.h"
#include "settings/pages/PersonaLibraryModel.h"
#include "settings/pages/PrivacyPolicyModel.h"
#include "settings/window/AppUpdater.h"

#include <QQmlEngine>

namespace halvern {

namespace {
const QString fontFamilyKey = QStringLiteral("chat.fontFamily");
const QString networkKey = QStringLiteral("network_access");
const QString newChatModelKey = QStringLiteral("chat.newConversationModel");

// A failed fetch hands back `previous`, so recount sees no difference: with 12 shown and a
// StoreError, 12 returns and the row keeps its number.
qsizetype countOf(ModelContext &context, const EntityDescriptor &entity, qsizetype previous)
{
    try {
        return context.fetchValues(entity, 0).size();
    } catch (const StoreError &) {
        // The figure stays as last counted; the store logged the failure itself.
        return previous;
    }
}
} // namespace

MacGeneralSettingsModel::MacGeneralSettingsModel(std::shared_ptr<ModelContext> context, UserDefaults &defaults,
                                                 AppUpdater &updater, QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_defaults(defaults), m_updater(updater),
      m_versionText(applicationVersionText())
{
    connect(&m_defaults, &UserDefaults::changed, this, &MacGeneralSettingsModel::onDefaultChanged);
    // Both signals are needed: storageValue is notified by languageChanged, but the localized
    // system font label belongs to fontRowValue, which listens to preferencesChanged.
    connect(&LanguageObserver::shared(), &LanguageObserver::languageChanged, this, [this] {
        emit languageChanged();
        emit preferencesChanged();
    });
    // The counts follow the store: every save or rollback of the context may change them.
    connect(m_context.get(), &ModelContext::didSave, this, &MacGeneralSettingsModel::recount);
    connect(m_context.get(), &ModelContext::didRollback, this, &MacGeneralSettingsModel::recount);
    // The connections report later changes only, so the first figures are taken here; a failed
    // fetch leaves them at 0.
    recount();
}

QString MacGeneralSettingsModel::fontRowValue() const
{
    const QString family = m_defaults.stringOr(fontFamilyKey, QString());
    // An unset key and a stored empty text both mean the system font.
    return family.isEmpty() ? localized(QStringLiteral("settings.font.system")) : family;
}

bool MacGeneralSettingsModel::networkAccess() const
{
    return m_defaults.boolOr(networkKey, true);
}

void MacGeneralSettingsModel::setNetworkAccess(bool on)
{
    m_defaults.setBool(networkKey, on);
}

bool MacGeneralSettingsModel::showsMascot() const
{
    return m_defaults.boolOr(ChatMascotModel::showsMascotKey, true);
}

void MacGeneralSettingsModel::setShowsMascot(bool on)
{
    m_defaults.setBool(ChatMascotModel::showsMascotKey, on);
}

QString MacGeneralSettingsModel::newChatModel() const
{
    return m_defaults.stringOr(newChatModelKey, QStringLiteral("last"));
}

void MacGeneralSettingsModel::setNewChatModel(const QString &raw)
{
    m_defaults.setString(newChatModelKey, raw);
}

int MacGeneralSettingsModel::newChatModelIndex() const
{
    // The match is exact and an unset key reads as "last": a fresh store gives 0, while "Server"
    // with a capital gives -1.
    const QString raw = newChatModel();
    if (raw == QLatin1String("last"))
        return 0;
    if (raw == QLatin1String("server"))
        return 1;
    return -1;
}

QString MacGeneralSettingsModel::storageValue() const
{
    return localized(QStringLiteral("settings.storage.value"));
}

QUrl MacGeneralSettingsModel::privacyPolicyWebURL() const
{
    return PrivacyPolicyModel::defaultWebURL();
}

void MacGeneralSettingsModel::requestClear()
{
    if (m_showingClearConfirmation)
        return;
    m_showingClearConfirmation = true;
    emit clearConfirmationChanged();
}

void MacGeneralSettingsModel::cancelClear()
{
    if (!m_showingClearConfirmation)
        return;
    m_showingClearConfirmation = false;
    emit clearConfirmationChanged();
}

void MacGeneralSettingsModel::confirmClear()
{
    // The flag falls before the clearing starts, so the alert's binding is released first; if it
    // is already down, this does nothing.
    cancelClear();
    clearAllLocalData(*m_context);
}

PersonaLibraryModel *MacGeneralSettingsModel::makePersonaLibraryModel() const
{
    auto *model = new PersonaLibraryModel(m_context);
    // The model is made without a parent, and the QML engine may collect it once no script refers
    // to it. Giving it a parent would stop that collection.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
    return model;
}

void MacGeneralSettingsModel::recount()
{
    const qsizetype conversations = countOf(*m_context, ConversationRecord::entity(), m_conversationCount);
    const qsizetype media = countOf(*m_context, GeneratedMediaRecord::entity(), m_mediaCount);
    // One signal serves both figures, and a save that changes neither causes no new reads.
    if (conversations == m_conversationCount && media == m_mediaCount)
        return;
    m_conversationCount = conversations;
    m_mediaCount = media;
    emit countsChanged();
}

void MacGeneralSettingsModel::onDefaultChanged(const QString &key)
{
    // A further preference bound to preferencesChanged must be added here, or its row keeps the
    // old value after a write.
    if (key == fontFamilyKey || key == networkKey || key == ChatMascotModel::showsMascotKey || key == newChatModelKey)
        emit preferencesChanged();
}

} // namespace halvern
