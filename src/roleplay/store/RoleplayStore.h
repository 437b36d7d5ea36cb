#pragma once

#include "platform/async/TaskHandle.h"
#include "roleplay/RoleCard.h"
#include "roleplay/RoleplayModelGroup.h"
#include "roleplay/RoleplaySession.h"
#include "roleplay/portraits/RoleplayAlbumScope.h"
#include "roleplay/store/RoleplayStory.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace halvern {

class AccountSession;
class Clock;
class RoleplayAlbum;
class ModelContext;
class ProviderRecord;
class Sleeper;

// The signed-in account's characters and stories, and one live story object per story, so
// every screen sees the same library. Bound to the account it last loaded for: a refresh after
// the account changed drops everything first. Main thread only; every setter stores an equal
// value without notifying.
class RoleplayStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasLoadedRoles READ hasLoadedRoles NOTIFY hasLoadedRolesChanged)
    Q_PROPERTY(bool hasLoadedSessions READ hasLoadedSessions NOTIFY hasLoadedSessionsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString loadError READ loadErrorText NOTIFY loadErrorChanged)

public:
    // Timed rules (cost polls, the model-choice cache) run on the system clock.
    explicit RoleplayStore(AccountSession &account, QObject *parent = nullptr);
    RoleplayStore(AccountSession &account, Clock &clock, Sleeper &sleeper, QObject *parent = nullptr);
    // Story objects still loading or streaming outlive the store until they end.
    ~RoleplayStore() override;
    // The one store of the run, over AccountSession::shared(), made on first use.
    static RoleplayStore &shared();

    const QList<RoleCard> &roles() const { return m_roles; }
    const QList<RoleplaySession> &sessions() const { return m_sessions; }
    bool hasLoadedRoles() const { return m_hasLoadedRoles; }
    bool hasLoadedSessions() const { return m_hasLoadedSessions; }
    bool isLoading() const { return m_isLoading; }
    std::optional<QString> loadError() const { return m_loadError; }
    QString loadErrorText() const { return m_loadError.value_or(QString()); }
    std::optional<QString> accountKey() const { return m_accountKey; }
    const std::optional<TaskHandle> &refreshTask() const { return m_refreshTask; }
    AccountSession &account() const { return m_account; }
    Clock &clock() const { return m_clock; }
    Sleeper &sleeper() const { return m_sleeper; }

    // Brings both lists up to date. Unforced, it is silent once both are loaded; a running
    // refresh is joined, and a forced one fetches once more after it. Never throws.
    QCoro::Task<> refresh(bool force = false);
    // Drops everything held for another account (or for nobody) than the signed-in one.
    void resetIfAccountChanged();

    // Creates or updates a character; `roles` changes only after the service agreed.
    QCoro::Task<RoleCard> saveRole(RoleCard role);
    QCoro::Task<> deleteRole(QString id);

    std::optional<RoleplaySession> session(const QString &id) const;
    // Replaces the story with the same id (moved to the front when asked) or puts it in front.
    void upsertSession(const RoleplaySession &session, bool moveToTop);

    // The one story object of the id, made on first request; owned by the store.
    RoleplayStory *story(const QString &sessionID);
    const QHash<QString, RoleplayStory *> &stories() const { return m_stories; }
    // Some story works: sign-out and space switches refuse meanwhile.
    bool hasBusyStory() const;

    // New group stories whose opening is still to be written.
    QSet<QString> pendingOpenings;

    // --- portrait albums: one shared album per story or character
    const QHash<RoleplayAlbumScope, RoleplayAlbum *> &albums() const { return m_albums; }
    // The album of the scope, made and kept on first request; owned by the store.
    RoleplayAlbum *album(const RoleplayAlbumScope &scope);
    // Removes the picture from every held album except the one of `exceptScope`.
    void removePortrait(const QString &id, const RoleplayAlbumScope &exceptScope);
    // --- stories
    // Creates the story and puts it in front. A story with one character gets that character's
    // opening line (a failed post leaves it without); one with two or more is marked in
    // pendingOpenings for the chat screen. Throws the creation's failure, storing nothing.
    QCoro::Task<RoleplaySession> createStory(QString title, QString model, JSONObject config);
    // Replaces the story in place, and in its story object, once the service agreed.
    QCoro::Task<> renameSession(QString sessionID, QString title);
    // Cancels the story's turn, deletes the story on the service, then drops it, retires its
    // story object and drops the temporary characters it made. A failure changes no list.
    QCoro::Task<> deleteSession(QString sessionID);

    // Brings a character's reference images on the service in step with the editor: removes
    // `removed` (reference ids), uploads `added` (JPEG bytes), one after another, then refreshes
    // the library. The first failure is thrown at once: nothing after it is sent, nothing
    // before it is undone, and no refresh follows. `progress`, when given, counts the removals
    // and uploads the service took, so a retry can send only the rest.
    struct ReferenceSyncProgress {
        int removed = 0;
        int added = 0;
    };
    QCoro::Task<> syncReferences(QString roleID, QList<QByteArray> added, QStringList removed,
                                 std::shared_ptr<ReferenceSyncProgress> progress = nullptr);

    // --- model choices
    // The built-in models first, then each usable own provider's, oldest provider first.
    // Reused for 5 s while the providers' signature (id, enabled, category, size of the model
    // list, key reference) stays the same, so keys are read only when the choices are rebuilt.
    QList<RoleplayModelGroup> modelGroups(ModelContext &context);
    // The model's name, with its provider's name for an own provider; else the relay's name.
    QString modelTitle(const QString &modelID, ModelContext &context);
    // The service's default chat model when it is offered, else the first offered; "" for none.
    QString defaultModelID(ModelContext &context);
    QList<RoleplayModelGroup> providerModelGroups(const QList<ProviderRecord *> &providers) const;
    // Where provider keys are read (the keychain unless replaced; for tests).
    void setKeyReader(std::function<QString(const QString &credentialID)> readKey) { m_readKey = std::move(readKey); }

signals:
    void rolesChanged();
    void sessionsChanged();
    void hasLoadedRolesChanged();
    void hasLoadedSessionsChanged();
    void isLoadingChanged();
    void loadErrorChanged();
    void accountKeyChanged();

private:
    QCoro::Task<> loadAll(CancelToken cancel);
    std::optional<QString> currentAccountKey() const;

    void setRoles(const QList<RoleCard> &roles);
    void setSessions(const QList<RoleplaySession> &sessions);
    void setHasLoadedRoles(bool loaded);
    void setHasLoadedSessions(bool loaded);
    void setLoading(bool loading);
    void setLoadError(const std::optional<QString> &error);
    void setAccountKey(const std::optional<QString> &key);

    AccountSession &m_account;
    Clock &m_clock;
    Sleeper &m_sleeper;
    QList<RoleCard> m_roles;
    QList<RoleplaySession> m_sessions;
    bool m_hasLoadedRoles = false;
    bool m_hasLoadedSessions = false;
    bool m_isLoading = false;
    int m_runningLoads = 0;
    std::optional<QString> m_loadError;
    QHash<QString, RoleplayStory *> m_stories;
    std::optional<QString> m_accountKey;
    std::optional<TaskHandle> m_refreshTask;
    QHash<RoleplayAlbumScope, RoleplayAlbum *> m_albums;

    struct GroupsCache {
        QStringList signature;
        qint64 atMs = 0;
        QList<RoleplayModelGroup> groups;
    };
    std::optional<GroupsCache> m_groupsCache;
    std::function<QString(const QString &)> m_readKey;
};

} // namespace halvern
