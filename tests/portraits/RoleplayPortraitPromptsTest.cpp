/*
 * Checks the texts shown before a portrait is paid for, without a service or a window. A price in
 * dollars is turned into quota units, the units are formatted by a QuotaDisplay as coins or
 * dollars, and the result goes into the confirmation message. The expected texts come from the
 * same localization tables, so the tests pin the arithmetic and the choice of text more than the
 * wording. They share the app language setting, which starts as English; a test that changes it
 * has to put it back.
 */
#include "TestRegistry.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"
#include "roleplay/RoleplayAffection.h"
#include "roleplay/portraits/RoleplayPortraitPrompts.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace halvern;
using AccountService::QuotaDisplay;
using Kind = RoleplayPortrait::Kind;
using Stage = RoleplayAffection::Stage;

// The priced confirmation's texts: the price in coins or dollars, the missing and the
// out-of-range price, and the titles and messages per kind.
class RoleplayPortraitPromptsTest : public QObject {
    Q_OBJECT

    static RoleplayAlbum::Confirmation confirmation(Kind kind, std::optional<Stage> stage, std::optional<double> price)
    {
        // The quote is the same in all tests except for its price, so a difference in the text
        // comes from the price, the kind or the stage.
        RoleplayPortraitQuote quote;
        quote.unlocked = true;
        quote.model = QStringLiteral("pix-1");
        quote.modelName = QStringLiteral("Pix One");
        quote.priceUSD = price;
        return {QUuid::createUuid(), {QStringLiteral("s"), QStringLiteral("p"), kind, stage, std::nullopt}, quote};
    }

private slots:
    void initTestCase() { UserDefaults::standard().setString("app_language", "en"); }

    void prices_data()
    {
        QTest::addColumn<bool>("coins");
        QTest::addColumn<double>("price");
        QTest::addColumn<qint64>("quota");
        // One dollar is 500000 quota units here, so 0.02 gives 0.02 × 500000 = 10000 and 1.5 gives
        // 750000.
        QTest::newRow("coins 0.02") << true << 0.02 << qint64(10000);
        QTest::newRow("coins 1.5") << true << 1.5 << qint64(750000);
        QTest::newRow("coins zero") << true << 0.0 << qint64(0);
        // 0.000001 × 500000 is 0.5, which rounds up to 1 unit; the negative price below goes to -1
        // and not to 0.
        QTest::newRow("half away from zero") << true << 0.000001 << qint64(1);
        QTest::newRow("negative half away from zero") << true << -0.000001 << qint64(-1);
        QTest::newRow("dollars 0.02") << false << 0.02 << qint64(10000);
        QTest::newRow("dollars 2.5") << false << 2.5 << qint64(1250000);
        QTest::newRow("dollars zero") << false << 0.0 << qint64(0);
    }
    void prices()
    {
        QFETCH(bool, coins);
        QFETCH(double, price);
        QFETCH(qint64, quota);
        // 100 coins and 500000 units both make one dollar, so 10000 units read as 2.00 coins or as
        // $0.0200.
        const QuotaDisplay display = QuotaDisplay::make(coins, 100, 500000);
        const QString amount = display.format(quota);
        // A coin amount is wrapped in a localized text, while a dollar amount already carries its
        // sign and is used as it is.
        const QString expected = coins ? localizedFormat(QStringLiteral("topup.coins"), {amount}) : amount;
        QCOMPARE(RoleplayPortraitPrompts::coinCostText(price, display), std::optional(expected));
    }

    // A whole number of coins picks the text's plural form; amounts with decimals keep the general one.
    void coinTextsAgreeWithTheirCount_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<double>("price");
        QTest::addColumn<QString>("word");
        // At 100 coins to the dollar, 1.01 is 101 coins. Russian picks the form by the last
        // digits: 101 takes the singular, 102 the form for two to four, 105 the form for many.
        QTest::newRow("ru 101 coins") << "ru" << 1.01 << QString::fromUtf8("монета");
        QTest::newRow("ru 102 coins") << "ru" << 1.02 << QString::fromUtf8("монеты");
        QTest::newRow("ru 105 coins") << "ru" << 1.05 << QString::fromUtf8("монет");
        // Two coins are written as 2.00, with decimals, and so take the general form; 150 is
        // written whole.
        QTest::newRow("en 2.00 coins") << "en" << 0.02 << "coins";
        QTest::newRow("en 150 coins") << "en" << 1.5 << "coins";
    }
    void coinTextsAgreeWithTheirCount()
    {
        QFETCH(QString, language);
        QFETCH(double, price);
        QFETCH(QString, word);
        UserDefaults::standard().setString("app_language", language);
        const QString text = *RoleplayPortraitPrompts::coinCostText(price, QuotaDisplay::standard());
        // The language goes back to English before the check, because a failing QVERIFY2 returns
        // at once and would leave the later tests in Russian.
        UserDefaults::standard().setString("app_language", "en");
        // The leading space together with the end of the text pins the whole word; otherwise a
        // shorter form could match the tail of a longer one.
        QVERIFY2(text.endsWith(QLatin1Char(' ') + word), qPrintable(text));
    }

    void theStartingDisplayReadsAsPeopleExpect()
    {
        // An explicit locale keeps the decimal sign independent of the machine's settings.
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        const QuotaDisplay coins = QuotaDisplay::standard();
        QCOMPARE(coins.format(10000, english), QStringLiteral("2.00"));
        QCOMPARE(coins.format(750000, english), QStringLiteral("150"));
        QCOMPARE(QuotaDisplay::make(false, 100, 500000).format(10000, english), QStringLiteral("$0.0200"));
        QCOMPARE(QuotaDisplay::make(false, 100, 500000).format(0, english), QStringLiteral("$0.0000"));
    }

    void noUsablePriceGivesNoText_data()
    {
        QTest::addColumn<std::optional<double>>("price");
        QTest::newRow("absent") << std::optional<double>();
        QTest::newRow("infinite") << std::optional(std::numeric_limits<double>::infinity());
        QTest::newRow("not a number") << std::optional(std::nan(""));
        // 2e13 × 500000 is 1e19, above the largest signed 64-bit value of about 9.22e18, so the
        // conversion has to be refused before the cast.
        QTest::newRow("beyond 64 bits") << std::optional(2e13);
        QTest::newRow("beyond 64 bits below zero") << std::optional(-2e13);
    }
    void noUsablePriceGivesNoText()
    {
        QFETCH(std::optional<double>, price);
        QCOMPARE(RoleplayPortraitPrompts::coinCostText(price, QuotaDisplay::standard()), std::nullopt);
        // The confirmation can still be shown without a price: its message then names the model
        // alone.
        const auto c = confirmation(Kind::cg, std::nullopt, price);
        QCOMPARE(RoleplayPortraitPrompts::confirmationMessage(c, QuotaDisplay::standard()),
                 localizedFormat(QStringLiteral("roleplay.portrait.confirm.messageNoPrice"), {QStringLiteral("Pix One")}));
    }

    void titlesFollowTheKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<std::optional<Stage>>("stage");
        QTest::addColumn<QString>("title");
        QTest::newRow("portrait") << int(Kind::portrait) << std::optional(Stage::close)
                                  << localizedFormat("roleplay.portrait.confirm.portrait",
                                                     {localized(RoleplayAffection::titleKey(Stage::close))});
        // Without a stage the title keeps its pattern and gets an empty name in its place.
        QTest::newRow("portrait without stage") << int(Kind::portrait) << std::optional<Stage>()
                                                << localizedFormat("roleplay.portrait.confirm.portrait", {QString()});
        QTest::newRow("scene") << int(Kind::cg) << std::optional<Stage>() << localized("roleplay.portrait.confirm.cg");
        QTest::newRow("avatar") << int(Kind::avatar) << std::optional<Stage>()
                                << localized("roleplay.portrait.confirm.avatar");
    }
    void titlesFollowTheKind()
    {
        QFETCH(int, kind);
        QFETCH(std::optional<Stage>, stage);
        QFETCH(QString, title);
        QCOMPARE(RoleplayPortraitPrompts::confirmationTitle(confirmation(Kind(kind), stage, 0.02)), title);
    }

    void pricedMessagesNameModelThenPrice()
    {
        // Zero is a usable price and must not be treated like an absent one, so the priced message
        // is expected here.
        const auto c = confirmation(Kind::cg, std::nullopt, 0.0);
        const QString price = *RoleplayPortraitPrompts::coinCostText(0.0, QuotaDisplay::standard());
        const QString message = RoleplayPortraitPrompts::confirmationMessage(c, QuotaDisplay::standard());
        QCOMPARE(message, localizedFormat(QStringLiteral("roleplay.portrait.confirm.message"), {QStringLiteral("Pix One"), price}));
        QVERIFY(message.indexOf(QStringLiteral("Pix One")) < message.indexOf(price));
    }
};

HALVERN_TEST(RoleplayPortraitPromptsTest)
#include "RoleplayPortraitPromptsTest.moc"
