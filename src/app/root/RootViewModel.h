#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "platform/async/TaskHandle.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace halvern {

class AccountStore;
class ModelContext;

// The content of a main window: decides between the welcome gate and the main window, runs the
// launch passes of its data space and holds the three one-off alerts. A data-space switch makes
// a new one, so all of this state starts over on the new space.
class RootViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application for each data space")
    Q_PROPERTY(bool showingWelcome READ showingWelcome NOTIFY showingWelcomeChanged)
    // Whether the latest change of showingWelcome is to be animated (reactions after launch are).
    Q_PROPERTY(bool animateWelcome READ animateWelcome NOTIFY showingWelcomeChanged)
    Q_PROPERTY(bool isSessionExpired READ isSessionExpired NOTIFY accountChanged)
    Q_PROPERTY(bool showingStoreResetNotice READ showingStoreResetNotice NOTIFY showingStoreResetNoticeChanged)
    Q_PROPERTY(QString switchError READ switchError NOTIFY switchErrorChanged)
    Q_PROPERTY(bool deletionCancelledNotice READ deletionCancelledNotice NOTIFY accountChanged)

public:
    // The launch passes' data work, replaceable in tests.
    struct LaunchSteps {
        std::function<void(ModelContext &)> seedDefaultData;
        std::function<void(ModelContext &)> migrateMediaLocations;

        static LaunchSteps production();
    };

    RootViewModel(AccountStore &account, std::shared_ptr<ModelContext> context, LaunchSteps steps,
                  QObject *parent = nullptr);
    ~RootViewModel() override;

    bool showingWelcome() const { return m_showingWelcome; }
    bool animateWelcome() const { return m_animateWelcome; }
    bool isSessionExpired() const;
    bool showingStoreResetNotice() const { return m_showingStoreResetNotice; }
    QString switchError() const { return m_switchError; }
    bool deletionCancelledNotice() const;

    bool isSignedInOrKeyConnected() const;
    bool shouldShowWelcome() const;

    // Seed, migrate, decide, silent sync, then the store-reset notice once. The first three run
    // without suspending so the decision is in place before any network work.
    QCoro::Task<> runLaunchPasses();
    // Starts the launch passes; the view calls it once when it is shown.
    Q_INVOKABLE void start();

    // The welcome gate's skip action.
    Q_INVOKABLE void dismissWelcome();
    Q_INVOKABLE void closeStoreResetNotice();
    Q_INVOKABLE void closeSwitchError();
    Q_INVOKABLE void closeDeletionCancelledNotice();

signals:
    void showingWelcomeChanged();
    void accountChanged();
    void showingStoreResetNoticeChanged();
    void switchErrorChanged();

private:
    void setShowingWelcome(bool value, bool animated);
    void setSwitchError(const QString &text);
    void onSessionExpiredChanged();
    void onSignedInOrKeyConnectedChanged();

    AccountStore &m_account;
    std::shared_ptr<ModelContext> m_context;
    LaunchSteps m_steps;
    bool m_showingWelcome = false;
    bool m_animateWelcome = false;
    bool m_showingStoreResetNotice = false;
    QString m_switchError;
    bool m_started = false;
    TaskHandle m_launch;
    // The signed-in-or-key state combines two account values, so a change of one need not change it.
    bool m_lastSignedInOrKeyConnected = false;
};

} // namespace halvern
