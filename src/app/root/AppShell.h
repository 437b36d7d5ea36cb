#pragma once

#include "app/root/RootViewModel.h"
#include "app/window/MainWindowModel.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class QQmlEngine;
class QJSEngine;

namespace halvern {

class AccountSession;
class AccountStore;
class DataSpaceStore;
class ModelContext;

// What the windows share for the life of the process: the current data space (a switch rebuilds
// every window's content on the other store), the display language, the settings pane, and the
// work that starts whenever the application becomes active.
class AppShell : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Empty until the launch has opened the current space's store (storeReady).
    Q_PROPERTY(QString spaceID READ spaceID NOTIFY spaceIDChanged)
    // Whether the current space's store is open; the window builds its content from then on.
    Q_PROPERTY(bool storeReady READ storeReady NOTIFY storeReadyChanged)
    // The locale name of the chosen display language; empty follows the desktop.
    Q_PROPERTY(QString localeName READ localeName NOTIFY localeNameChanged)
    Q_PROPERTY(QString settingsTab READ settingsTab WRITE setSettingsTab NOTIFY settingsTabChanged)

public:
    // Picks up unfinished media jobs of a space; media generation installs the real one.
    using MediaJobResumer = std::function<void(std::shared_ptr<ModelContext>)>;
    static void setMediaJobResumer(MediaJobResumer resumer);
    static void resumeMediaJobs(std::shared_ptr<ModelContext> context);

    AppShell(DataSpaceStore &spaces, AccountStore &account, QObject *parent = nullptr);
    // The one shell of the process, whichever engine asks first.
    static AppShell *create(QQmlEngine *, QJSEngine *);

    QString spaceID() const;
    bool storeReady() const;
    QString localeName() const;
    QString settingsTab() const;
    void setSettingsTab(const QString &pane);
    // The pane the settings window shows among the panes it has: the stored one, else the
    // general pane, else the first. The stored value stays until the user picks a row.
    static QString shownSettingsPane(const QString &stored, const QStringList &panes);
    Q_INVOKABLE QString shownSettingsPane(const QStringList &panes) const;

    // Connects the account's local sign-out and generation check to the data spaces.
    static void connectAccount(DataSpaceStore &spaces, AccountStore &account);
    // Where the account's sign-in installs its key, and what it tells the chat side.
    static void connectAccountSession(DataSpaceStore &spaces, AccountSession &session);

    // The makers below wait for the launch's store when it is not open yet.
    // A root model for a new window content on the current space, owned by the caller.
    Q_INVOKABLE halvern::RootViewModel *makeRootModel();
    // The state of one main window over the current data space.
    Q_INVOKABLE halvern::MainWindowModel *makeMainWindowModel();
    // The providers pane's chat providers over the current data space, owned by the caller;
    // a plain object to QML, which casts it to the pane's model type.
    Q_INVOKABLE QObject *makeProviderListModel();
    // The window's task keyed by the space: resumes the current space's media jobs.
    Q_INVOKABLE void resumeCurrentSpaceMediaJobs();

signals:
    void spaceIDChanged();
    void storeReadyChanged();
    void localeNameChanged();
    void settingsTabChanged();

private:
    void onApplicationStateChanged(Qt::ApplicationState state);

    DataSpaceStore &m_spaces;
    AccountStore &m_account;
    Qt::ApplicationState m_lastState;
};

} // namespace halvern
