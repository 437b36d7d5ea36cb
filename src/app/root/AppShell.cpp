/*
 * Ties the current data space, the account and the user defaults to QML. create() first wires the
 * account and its session to the spaces, then builds the shell, which passes the stores' change
 * signals on as its own and reads its properties afresh from them; the only state it keeps itself
 * is the last application state. The make functions block until the store is open, then give QML a
 * new model on its main context. When the application becomes active with an open store, media
 * jobs resume and the account syncs.
 */
#include "app/root/AppShell.h"

#include "account/AccountSession.h"

#include "app/root/RootViewModel.h"
#include "chat/controller/NewConversationModelPolicy.h"
#include "app/window/MainWindowModel.h"
#include "model/records/GeneratedMediaRecord.h"
#include "model/store/ModelContext.h"
#include "model/account/AccountStore.h"
#include "model/spaces/DataSpaceStore.h"
#include "settings/providers/ProviderListModel.h"
#include "model/store/ModelContainer.h"
#include "platform/async/TaskHandle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/AppLanguage.h"
#include "ui/AppTab.h"

#include <QGuiApplication>
#include <QQmlEngine>

namespace halvern {

namespace {
const QString languageKey = QStringLiteral("app_language");

AppShell::MediaJobResumer &mediaJobResumer()
{
    // Built on first use, so a resumer can be installed whatever the order of static
    // initialisation.
    static AppShell::MediaJobResumer resumer;
    return resumer;
}
} // namespace

void AppShell::setMediaJobResumer(MediaJobResumer resumer)
{
    mediaJobResumer() = std::move(resumer);
}

void AppShell::resumeMediaJobs(std::shared_ptr<ModelContext> context)
{
    // Calling an empty std::function throws, so without an installed resumer, or without a
    // context, nothing happens.
    if (mediaJobResumer() && context)
        mediaJobResumer()(std::move(context));
}

AppShell::AppShell(DataSpaceStore &spaces, AccountStore &account, QObject *parent)
    : QObject(parent), m_spaces(spaces), m_account(account), m_lastState(QGuiApplication::applicationState())
{
    connect(&m_spaces, &DataSpaceStore::spaceIDChanged, this, &AppShell::spaceIDChanged);
    // spaceID() is empty until the store is ready, so becoming ready changes the ID as well.
    connect(&m_spaces, &DataSpaceStore::readyChanged, this, [this] {
        // The space first: the window's content is then built once, when storeReady turns true.
        emit spaceIDChanged();
        emit storeReadyChanged();
    });
    // setSettingsTab() emits nothing itself: its notification comes from here, as it does for a
    // value written elsewhere under the same key.
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString &key) {
        if (key == languageKey)
            emit localeNameChanged();
        else if (key == settingsTabKey)
            emit settingsTabChanged();
    });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &AppShell::onApplicationStateChanged);
}

AppShell *AppShell::create(QQmlEngine *, QJSEngine *)
{
    static AppShell *shell = [] {
        // The store opens off the main thread, so the window shows and stays responsive while
        // it waits for a store another process holds or checks a large one.
        DataSpaceStore &spaces = DataSpaceStore::launching();
        // Both are wired before the refresh below is launched and before any engine gets the
        // shell.
        connectAccount(spaces, AccountStore::shared());
        connectAccountSession(spaces, AccountSession::shared());
        launchDetached([](CancelToken) { return AccountSession::shared().refreshLaunchUsername(); },
                       QStringLiteral("account name refresh"));
        return new AppShell(spaces, AccountStore::shared());
    }();
    // The engine would otherwise own the singleton and delete it when it ends, while the static
    // pointer still hands it to the next engine.
    QQmlEngine::setObjectOwnership(shell, QQmlEngine::CppOwnership);
    return shell;
}

QString AppShell::spaceID() const
{
    return m_spaces.isReady() ? m_spaces.spaceID() : QString();
}

bool AppShell::storeReady() const
{
    return m_spaces.isReady();
}

QString AppShell::localeName() const
{
    const auto language = AppLanguage::fromRawValue(UserDefaults::standard().stringOr(languageKey, "system"));
    // An unrecognised stored value is treated like "system": both give the empty name.
    if (!language || *language == AppLanguage(AppLanguage::system))
        return QString();
    return language->rawValue();
}

QString AppShell::settingsTab() const
{
    return UserDefaults::standard().stringOr(settingsTabKey, QStringLiteral("general"));
}

QString AppShell::shownSettingsPane(const QString &stored, const QStringList &panes)
{
    if (panes.contains(stored))
        return stored;
    if (panes.contains(QStringLiteral("general")))
        return QStringLiteral("general");
    // value(0) gives an empty string for an empty list, where at(0) would assert. With "models"
    // stored, the panes "about" and "general" give "general", "about" alone gives "about", and no
    // panes give an empty string.
    return panes.value(0);
}

QString AppShell::shownSettingsPane(const QStringList &panes) const
{
    return shownSettingsPane(settingsTab(), panes);
}

void AppShell::setSettingsTab(const QString &pane)
{
    UserDefaults::standard().setString(settingsTabKey, pane);
}

void AppShell::connectAccount(DataSpaceStore &spaces, AccountStore &account)
{
    // The callbacks set here hold `spaces` by reference, so it must outlive the account's use of
    // them.
    account.setSpaceSwitch([&spaces](const QString &spaceID) { spaces.switchSpace(spaceID); });
    // A media job of the current space still generating keeps the session from being cleared.
    account.addActivityCheck([&spaces] {
        const auto container = spaces.container();
        // With no store open there are no records to ask, so this check reports no activity.
        if (!container)
            return false;
        FetchDescriptor generating;
        generating.whereEqual(GeneratedMediaRecord::GenerationStatusRaw, QStringLiteral("generating"));
        // One match is enough to answer whether anything is generating.
        generating.limit = 1;
        return !container->mainContext()->fetch<GeneratedMediaRecord>(generating).isEmpty();
    });
}

void AppShell::connectAccountSession(DataSpaceStore &spaces, AccountSession &session)
{
    // A sign-in installs the service key in whichever space is current after its switch.
    session.setContextSource([&spaces] {
        // The container can be null before the store is open, so this blocks the caller until it
        // can be used.
        spaces.waitUntilReady();
        return spaces.container()->mainContext();
    });
    session.setChatModelHooks(
        {.setDefaultChatModelID =
             [](const std::optional<QString> &modelID) {
                 NewConversationModelPolicy::setDefaultChatModelID(UserDefaults::standard(), modelID);
             },
         .reconcileLastChatModel =
             [](ProviderRecord &builtIn, ModelContext &context) {
                 NewConversationModelPolicy::reconcileLastChatModel(UserDefaults::standard(), builtIn, context);
             }});
}

RootViewModel *AppShell::makeRootModel()
{
    m_spaces.waitUntilReady();
    auto *model = new RootViewModel(m_account, m_spaces.container()->mainContext(),
                                    RootViewModel::LaunchSteps::production());
    // The JavaScript engine may delete the model once QML no longer refers to it, so C++ code must
    // not keep the pointer.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
    return model;
}

MainWindowModel *AppShell::makeMainWindowModel()
{
    m_spaces.waitUntilReady();
    auto *model = new MainWindowModel(m_account, m_spaces.container()->mainContext(), UserDefaults::standard());
    // Read after the wait, because the ID belongs with the container the model was just given.
    model->setSpaceID(m_spaces.spaceID());
    QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
    return model;
}

QObject *AppShell::makeProviderListModel()
{
    m_spaces.waitUntilReady();
    auto *model = new ProviderListModel(m_spaces.container()->mainContext(), ProviderCategory::chat);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
    return model;
}

void AppShell::resumeCurrentSpaceMediaJobs()
{
    // Before the store is open there is nothing to resume; the window asks again once it is.
    if (m_spaces.isReady())
        resumeMediaJobs(m_spaces.container()->mainContext());
}

void AppShell::onApplicationStateChanged(Qt::ApplicationState state)
{
    // Only changes count: the state the application starts in starts nothing.
    if (state == m_lastState)
        return;
    // Recorded before the readiness check, so an activation during the store's opening is used up:
    // the sync then waits for the next change to active, while media jobs can still resume through
    // resumeCurrentSpaceMediaJobs().
    m_lastState = state;
    if (state != Qt::ApplicationActive || !m_spaces.isReady())
        return;
    resumeMediaJobs(m_spaces.container()->mainContext());
    // Captures the account rather than the shell, so the sync does not depend on the shell's
    // lifetime.
    launchDetached([account = &m_account](CancelToken) -> QCoro::Task<> { co_await account->silentSync(); },
                   QStringLiteral("silent account sync"));
}

} // namespace halvern
