#pragma once

#include "model/account/QuotaDisplay.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimeZone>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace halvern {

class AccountSession;
class ModelContext;

// The usage page: the account's balance, spending and request count from the account store
// (reloaded each time the page is shown and on request), the top-up link or the sign-in hint,
// and the tokens this data space's messages used today, in the last 7 days and in all, summed
// afresh from the store whenever its messages change. Main thread.
class UsageViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY accountChanged)
    Q_PROPERTY(bool hasUsage READ hasUsage NOTIFY accountChanged)
    Q_PROPERTY(double balance READ balance NOTIFY accountChanged)
    Q_PROPERTY(double usedQuota READ usedQuota NOTIFY accountChanged)
    Q_PROPERTY(QString requestCountText READ requestCountText NOTIFY accountChanged)
    Q_PROPERTY(halvern::AccountService::QuotaDisplay quotaDisplay READ quotaDisplay NOTIFY accountChanged)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)
    Q_PROPERTY(QVariantList tokenRows READ tokenRows NOTIFY tokenRowsChanged)
    Q_PROPERTY(QUrl topUpURL READ topUpURL CONSTANT)

public:
    using Now = std::function<QDateTime()>;
    // The page of the running application: the shared session, its current space, the clock
    // and time zone of the system.
    explicit UsageViewModel(QObject *parent = nullptr);
    UsageViewModel(AccountSession &session, std::shared_ptr<ModelContext> context, Now now, QTimeZone zone,
                   QObject *parent = nullptr);
    ~UsageViewModel() override;

    bool signedIn() const;
    bool hasUsage() const;
    double balance() const;
    double usedQuota() const;
    QString requestCountText() const;
    AccountService::QuotaDisplay quotaDisplay() const;
    bool isRefreshing() const { return m_refreshing > 0; }
    // Three rows, {key, title, value}: "usage.today", "usage.week", "usage.all".
    QVariantList tokenRows() const;
    // "console/topup" below the service's base URL, resolved once per process.
    static QUrl topUpURL();

    // The page was shown, or the user asked: reload the account's figures.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void openTopUp() const;
    Q_INVOKABLE QStringList detailLines(const QString &key) const;

signals:
    void accountChanged();
    void isRefreshingChanged();
    void tokenRowsChanged();

private:
    AccountSession &m_session;
    std::shared_ptr<ModelContext> m_context;
    Now m_now;
    QTimeZone m_zone;
    int m_refreshing = 0;
};

} // namespace halvern
