#pragma once

#include "platform/async/SharedTask.h"
#include "platform/async/TaskHandle.h"
#include "roleplay/RoleplayPortrait.h"
#include "roleplay/portraits/RoleplayAlbumScope.h"
#include "roleplay/portraits/RoleplayPortraitListModel.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <chrono>
#include <optional>

namespace halvern {

class AccountSession;
class RoleplayStore;
class Sleeper;

// The generated pictures of one story or one library character, shared per scope through the
// store so every screen sees the same list. Prices each picture before the user confirms it,
// follows pending pictures until they are ready or failed, and deletes pictures everywhere.
// Main thread only; setters store an equal value without notifying.
class RoleplayAlbum : public QObject {
    Q_OBJECT
    Q_PROPERTY(QAbstractListModel *portraits READ portraitModel CONSTANT)
    Q_PROPERTY(bool isSessionScope READ isSessionScope CONSTANT)
    Q_PROPERTY(bool hasLoaded READ hasLoaded NOTIFY hasLoadedChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY busyTargetChanged)
    Q_PROPERTY(bool hasConfirmation READ hasConfirmation NOTIFY confirmationChanged)
    Q_PROPERTY(QString confirmationTitle READ confirmationTitle NOTIFY confirmationChanged)
    Q_PROPERTY(QString confirmationMessage READ confirmationMessage NOTIFY confirmationChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorMessageChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorMessageChanged)

public:
    using Scope = RoleplayAlbumScope;

    // An unlocked quote waiting for the user's yes.
    struct Confirmation {
        QUuid id;
        RoleplayPortraitTarget target;
        RoleplayPortraitQuote quote;
        friend bool operator==(const Confirmation &, const Confirmation &) = default;
    };

    static constexpr std::chrono::milliseconds pollInterval{3000};
    static constexpr int pollPasses = 120;

    // `store` supplies the account, the sleeper and the other albums a deletion reaches.
    RoleplayAlbum(Scope scope, RoleplayStore &store, QObject *parent = nullptr);

    Scope scope() const { return m_scope; }
    bool isSessionScope() const { return m_scope.kind == Scope::Kind::session; }
    const QList<RoleplayPortrait> &portraits() const { return m_portraits->list(); }
    RoleplayPortraitListModel *portraitModel() const { return m_portraits; }
    bool hasLoaded() const { return m_hasLoaded; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<RoleplayPortraitTarget> &busyTarget() const { return m_busyTarget; }
    bool isBusy() const { return m_busyTarget.has_value(); }
    const std::optional<Confirmation> &confirmation() const { return m_confirmation; }
    bool hasConfirmation() const { return m_confirmation.has_value(); }
    // The dialog texts of the waiting confirmation (empty without one), priced in the
    // account's current display.
    QString confirmationTitle() const;
    QString confirmationMessage() const;
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool hasError() const { return m_errorMessage.has_value(); }
    QString errorText() const { return m_errorMessage.value_or(QString()); }
    const std::optional<TaskHandle> &pollTask() const { return m_pollTask; }
    bool isLoadRunning() const { return m_loadTask.has_value(); }

    void setPortraits(const QList<RoleplayPortrait> &portraits);
    void setConfirmation(const std::optional<Confirmation> &confirmation);
    void setErrorMessage(const std::optional<QString> &message);
    void setPollTask(const std::optional<TaskHandle> &task);

    // Joins a running load or fetches the list again. Never throws.
    QCoro::Task<> load();
    // Asks the price of a target, unless a quote or generation runs. Never throws.
    QCoro::Task<> requestQuote(RoleplayPortraitTarget target);
    // Starts a confirmed generation; dropped while a quote or generation runs. Never throws.
    QCoro::Task<> generate(Confirmation confirmation);
    // Deletes the picture on the service, then here, in its file and in every other album.
    QCoro::Task<> deletePortrait(RoleplayPortrait portrait);
    // Removes every element with the id; a later poll answer never brings it back.
    void removePortrait(const QString &id);

    QList<RoleplayPortrait> readyPortraits() const;
    bool hasPendingPortraits() const;
    QList<RoleplayPortrait> scenes() const;
    // The picture a stage tile shows: the first pending candidate, else the first ready, else
    // the first (failed) one.
    std::optional<RoleplayPortrait> stagePortrait(const QString &participantID, RoleplayAffection::Stage stage) const;
    int readyCount(const QString &participantID, RoleplayAffection::Stage stage) const;

    // --- for the screens (each starts its own run and returns at once)
    Q_INVOKABLE void startLoad();
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void declineConfirmation() { setConfirmation(std::nullopt); }
    Q_INVOKABLE void dismissError() { setErrorMessage(std::nullopt); }
    Q_INVOKABLE void deleteByID(const QString &id);
    // A portrait of the list by id; nothing when it is gone.
    std::optional<RoleplayPortrait> portrait(const QString &id) const;
    // Starts a quote without waiting for it.
    void startQuote(const RoleplayPortraitTarget &target);

signals:
    void portraitsChanged();
    void hasLoadedChanged();
    void isLoadingChanged();
    void busyTargetChanged();
    void confirmationChanged();
    void errorMessageChanged();
    void pollTaskChanged();

private:
    static QCoro::Task<> runLoad(QPointer<RoleplayAlbum> album);
    static QCoro::Task<> poll(QPointer<RoleplayAlbum> album, Sleeper *sleeper, CancelToken token, CancelToken session);
    void startPolling();
    void upsert(const RoleplayPortrait &portrait);
    void setHasLoaded(bool loaded);
    void setLoading(bool loading);
    void setBusyTarget(const std::optional<RoleplayPortraitTarget> &target);
    void fail(std::exception_ptr failure);

    Scope m_scope;
    RoleplayStore &m_store;
    AccountSession &m_account;
    RoleplayPortraitListModel *m_portraits;
    bool m_hasLoaded = false;
    bool m_isLoading = false;
    std::optional<RoleplayPortraitTarget> m_busyTarget;
    std::optional<Confirmation> m_confirmation;
    std::optional<QString> m_errorMessage;
    std::optional<TaskHandle> m_pollTask;
    std::optional<SharedTask<bool>> m_loadTask;
    // Pictures deleted or removed here; a poll answer for one of them is dropped.
    QSet<QString> m_removedIDs;
};

} // namespace halvern
