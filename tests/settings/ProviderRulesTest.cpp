/*
 * Checks three pure decisions about providers, each fed from a table of rows: whether a base
 * address is accepted, whether a provider is on after a save, and which logo it gets. No store,
 * keychain or window is involved, since the functions work on their arguments alone.
 */
#include "TestRegistry.h"

#include "settings/providers/ProviderFormRules.h"
#include "ui/providers/ProviderLogo.h"

#include <QTest>

using namespace halvern;

class ProviderRulesTest : public QObject {
    Q_OBJECT
private slots:
    // An address needs the scheme http or https, in any case, and a host. Ports and paths are
    // optional.
    void acceptsBaseURLs_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https with path") << "https://api.example.com/v1" << true;
        QTest::newRow("http with port") << "http://127.0.0.1:8080" << true;
        QTest::newRow("scheme in capitals") << "HTTPS://host/v1" << true;
        QTest::newRow("mixed case scheme") << "Http://host" << true;
        QTest::newRow("untouched default") << "https://" << false;
        QTest::newRow("no scheme") << "api.example.com/v1" << false;
        QTest::newRow("ftp") << "ftp://host" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        // With a single slash, "/v1" is read as the path and the host stays empty.
        QTest::newRow("no host") << "https:/v1" << false;
        QTest::newRow("blank") << "" << false;
        QTest::newRow("space inside") << "https://ho st" << false;
    }
    void acceptsBaseURLs()
    {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        QCOMPARE(ProviderFormRules::isAcceptedBaseURL(url), accepted);
    }

    // A provider that is on stays on. One that is off is switched on only if it already existed,
    // had no key, and now gets one that is more than blanks.
    void decidesTheOnState_data()
    {
        QTest::addColumn<bool>("isEnabled");
        QTest::addColumn<bool>("isExisting");
        QTest::addColumn<bool>("hadKey");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("expected");
        // Being on is enough by itself: the key is empty here and the answer is still yes.
        QTest::newRow("switch on") << true << true << true << "" << true;
        QTest::newRow("off, first key typed") << false << true << false << " sk-1 " << true;
        QTest::newRow("off, no key typed") << false << true << false << "" << false;
        QTest::newRow("off, blanks typed") << false << true << false << "   " << false;
        QTest::newRow("off, had a key") << false << true << true << "sk-2" << false;
        // Without an earlier state to correct, the switch in the form decides, even though a key
        // was typed.
        QTest::newRow("new provider follows the switch") << false << false << false << "sk-3" << false;
    }
    void decidesTheOnState()
    {
        QFETCH(bool, isEnabled);
        QFETCH(bool, isExisting);
        QFETCH(bool, hadKey);
        QFETCH(QString, key);
        QFETCH(bool, expected);
        QCOMPARE(ProviderFormRules::newOnState(isEnabled, isExisting, hadKey, key), expected);
    }

    // The rows follow the order of the decision: an icon address first, then a known host, then
    // the kind, and the application's logo when none of these fits. An invalid QVariant stands for
    // a record without an icon.
    void choosesLogos_data()
    {
        QTest::addColumn<QVariant>("icon");
        QTest::addColumn<QString>("baseURL");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("iconURL");
        QTest::addColumn<QString>("asset");
        const int openAI = int(ProviderKind::openAI), anthropic = int(ProviderKind::anthropic), custom = int(ProviderKind::custom);
        QTest::newRow("custom on DeepSeek") << QVariant() << "https://api.deepseek.com/v1" << custom << "" << "LogoDeepSeek";
        // The host outranks the kind: this provider is of the openAI kind but gets the logo of the
        // service behind its address.
        QTest::newRow("openAI on Doubao") << QVariant() << "https://ark.cn-beijing.volces.com/api/v3" << openAI << "" << "Lobe_doubao";
        QTest::newRow("host in capitals") << QVariant() << "https://API.DEEPSEEK.COM" << anthropic << "" << "LogoDeepSeek";
        // The host is compared by its ending alone, with no dot required in front, so this one
        // matches "deepseek.com" too.
        QTest::newRow("suffix without a dot") << QVariant() << "https://notdeepseek.com" << openAI << "" << "LogoDeepSeek";
        QTest::newRow("openAI kind") << QVariant() << "https://gateway.example" << openAI << "" << "LogoOpenAI";
        QTest::newRow("anthropic kind") << QVariant() << "https://gateway.example" << anthropic << "" << "LogoClaude";
        QTest::newRow("custom elsewhere") << QVariant() << "https://gateway.example" << custom << "" << "MarowenLogo";
        QTest::newRow("unparsable base") << QVariant() << "::" << custom << "" << "MarowenLogo";
        // Blanks count as no icon, so the choice moves on to the host and then to the kind.
        QTest::newRow("icon of blanks ignored") << QVariant("   ") << "https://x" << openAI << "" << "LogoOpenAI";
        // The address is trimmed, and the asset beside it is the application's logo although the
        // host is a known one. The asset here is what shows when the icon cannot be loaded.
        QTest::newRow("icon address") << QVariant(" https://cdn.example/i.png ") << "https://api.deepseek.com" << openAI
                                      << "https://cdn.example/i.png" << "MarowenLogo";
        // The address is dropped because it is not a web address, yet the record did name an icon.
        // The asset is therefore the application's logo and not the one of the openAI kind.
        QTest::newRow("icon not on the web") << QVariant("file:///etc/hosts") << "https://x" << openAI << "" << "MarowenLogo";
    }
    void choosesLogos()
    {
        QFETCH(QVariant, icon);
        QFETCH(QString, baseURL);
        QFETCH(int, kind);
        QFETCH(QString, iconURL);
        QFETCH(QString, asset);
        // Keeps "no icon" apart from "icon of blanks", which toString() alone would turn into two
        // plain strings.
        const std::optional<QString> iconText = icon.isValid() ? std::optional<QString>(icon.toString()) : std::nullopt;
        const ProviderLogo logo = ProviderLogo::choose(iconText, baseURL, ProviderKind(kind));
        QCOMPARE(logo.iconURL.toString(), iconURL);
        QCOMPARE(logo.asset, asset);
        // Cutting three characters turns "qrc:/..." into ":/...", the form in which QFile finds
        // resources. This catches a logo name that has no file behind it.
        QVERIFY(QFile::exists(ProviderLogo::assetSource(logo.asset).toString().mid(3)));
    }
};

HALVERN_TEST(ProviderRulesTest)
#include "ProviderRulesTest.moc"
