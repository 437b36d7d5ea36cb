/*
 * Checks how a quota count becomes display text and when the account store announces a new
 * display. The quota is divided by quotaPerUnit to give dollars; in coin mode that is multiplied
 * by coinRate. The size of the result then picks the number of decimals, and the locale supplies
 * the separators.
 */
#include "TestRegistry.h"

#include "model/account/AccountStore.h"
#include "model/account/QuotaDisplay.h"
#include "platform/defaults/UserDefaults.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace halvern;
using AccountService::QuotaDisplay;

namespace {

QuotaDisplay coins(double rate = 100, double perUnit = 500000)
{
    return QuotaDisplay::make(true, rate, perUnit);
}

// The coin rate of 100 has no effect here: a quota of 500000 gives $1.00, not $100.
QuotaDisplay dollars()
{
    return QuotaDisplay::make(false, 100, 500000);
}

} // namespace

class QuotaDisplayTest : public QObject {
    Q_OBJECT
private slots:
    void formatsInEnglish_data()
    {
        QTest::addColumn<QuotaDisplay>("display");
        QTest::addColumn<qint64>("quota");
        QTest::addColumn<QString>("text");
        QTest::newRow("coins, nothing") << coins() << qint64(0) << "0.00";
        QTest::newRow("coins, half a dollar") << coins() << qint64(250000) << "50.00";
        QTest::newRow("coins, cents") << coins() << qint64(49750) << "9.95";
        // From 100 coins up the text is a whole number: 987654321 / 500000 * 100 is 197530.86,
        // shown as 197,531.
        QTest::newRow("coins, exactly 100") << coins() << qint64(500000) << "100";
        QTest::newRow("coins, grouped") << coins() << qint64(987654321) << "197,531";
        // 499990 gives 99.998. The decimals are chosen before rounding, so it keeps two and reads
        // 100.00 rather than 100.
        QTest::newRow("coins, just below 100") << coins() << qint64(499990) << "100.00";
        QTest::newRow("coins, negative") << coins() << qint64(-500000) << "-100.00";
        QTest::newRow("coins, half rounds up") << coins(1, 1000) << qint64(101500) << "102";
        // 102.5 becomes 103, where half to even would give 102; whole numbers round differently
        // from the decimals below.
        QTest::newRow("coins, half away from zero") << coins(1, 1000) << qint64(102500) << "103";
        // Decimals round half to even, like the platform's number formatter.
        QTest::newRow("coins, decimal tie to even") << coins(1, 1000) << qint64(125) << "0.12";
        QTest::newRow("dollars, nothing") << dollars() << qint64(0) << "$0.0000";
        QTest::newRow("dollars, half") << dollars() << qint64(250000) << "$0.5000";
        QTest::newRow("dollars, cents") << dollars() << qint64(49750) << "$0.0995";
        // 0.99998 is still below one when the format is picked, so it gets four decimals; from one
        // dollar on there are two.
        QTest::newRow("dollars, just below one") << dollars() << qint64(499990) << "$1.0000";
        QTest::newRow("dollars, one") << dollars() << qint64(500000) << "$1.00";
        QTest::newRow("dollars, grouped") << dollars() << qint64(987654321) << "$1,975.31";
        QTest::newRow("dollars, negative") << dollars() << qint64(-500000) << "$-1.0000";
        // Only an absurd rate gets here; the text stays the largest whole number.
        QTest::newRow("coins beyond the integer range") << coins(1e300) << std::numeric_limits<qint64>::max()
                                                        << "9,223,372,036,854,775,807";
    }
    void formatsInEnglish()
    {
        QFETCH(QuotaDisplay, display);
        QFETCH(qint64, quota);
        QFETCH(QString, text);
        QCOMPARE(display.format(quota, QLocale(QLocale::English, QLocale::UnitedStates)), text);
    }

    void followsTheLocalesSeparators()
    {
        const QLocale german(QLocale::German, QLocale::Germany);
        // The dot here groups thousands: this is the whole number 197531, not a value with three
        // decimals.
        QCOMPARE(coins().format(987654321, german), QStringLiteral("197.531"));
        QCOMPARE(coins().format(49750, german), QStringLiteral("9,95"));
        QCOMPARE(dollars().format(987654321, german), QStringLiteral("$1.975,31"));
    }

    void ratesThatAreNotPositiveTakeTheirStandardValue_data()
    {
        QTest::addColumn<double>("rate");
        QTest::newRow("zero") << 0.0;
        QTest::newRow("negative") << -5.0;
        // NaN is neither above nor below zero and infinity is positive, so a plain check for zero
        // or less would let both through.
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
    }
    void ratesThatAreNotPositiveTakeTheirStandardValue()
    {
        QFETCH(double, rate);
        const QuotaDisplay display = QuotaDisplay::make(false, rate, rate);
        QCOMPARE(display.coinRate, QuotaDisplay::standardCoinRate);
        QCOMPARE(display.quotaPerUnit, QuotaDisplay::standardQuotaPerUnit);
        QVERIFY(!display.isCoin);
    }

    // The store starts with the standard display and announces only real changes.
    void theStoreNotifiesOnlyWhenTheDisplayChanges()
    {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("prefs.json")));
        AccountStore store(defaults);
        QCOMPARE(store.quotaDisplay(), QuotaDisplay::standard());
        QSignalSpy spy(&store, &AccountStore::quotaDisplayChanged);
        store.setQuotaDisplay(QuotaDisplay::standard());
        QCOMPARE(spy.count(), 0);
        store.setQuotaDisplay(dollars());
        QCOMPARE(spy.count(), 1);
        // dollars() builds a new object, so silence here means the store compares displays by
        // value.
        store.setQuotaDisplay(dollars());
        QCOMPARE(spy.count(), 1);
        store.setQuotaDisplay(coins(1, 1000));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(store.quotaDisplay().coinRate, 1.0);
    }
};

HALVERN_TEST(QuotaDisplayTest)

#include "QuotaDisplayTest.moc"
