#pragma once

#include <QLocale>
#include <QObject>
#include <QString>

#include <optional>

namespace halvern::AccountService {

// How the service wants amounts of quota (its unit of account) shown: as coins, which the views
// draw with a coin icon, or as dollars with a "$" prefix. Every screen that shows quota formats
// it through format(), so the figures agree everywhere.
class QuotaDisplay {
    Q_GADGET
    Q_PROPERTY(bool isCoin MEMBER isCoin)
    Q_PROPERTY(double coinRate MEMBER coinRate)
    Q_PROPERTY(double quotaPerUnit MEMBER quotaPerUnit)

public:
    static constexpr double standardCoinRate = 100;
    static constexpr double standardQuotaPerUnit = 500000;

    bool isCoin = true;
    double coinRate = standardCoinRate;         // coins per dollar
    double quotaPerUnit = standardQuotaPerUnit; // quota per dollar

    // The standard display: coins, 100 per dollar, 500,000 quota per dollar.
    static QuotaDisplay standard() { return QuotaDisplay(); }
    // A display whose rates are positive finite numbers: any other rate takes its standard value,
    // so format() never divides by zero.
    static QuotaDisplay make(bool isCoin, double coinRate, double quotaPerUnit);

    // The amount as people see it, in the system's current locale: coins with two decimals
    // below 100 and as a grouped whole number from 100 on; dollars as "$" with four decimals
    // below one dollar and two from one dollar on.
    Q_INVOKABLE QString format(qint64 quota) const;
    QString format(qint64 quota, const QLocale &locale) const;
    // The number of coins format() shows when it shows a whole number (coin display, from 100
    // on), so a counted text can agree with it; none for dollars and for amounts with decimals.
    std::optional<qint64> wholeCoins(qint64 quota) const;

    friend bool operator==(const QuotaDisplay &, const QuotaDisplay &) = default;
};

} // namespace halvern::AccountService
