/*
 * Drives the account menu's model without any window and checks what it leaves in the stores
 * around it. AccountStore holds the user and session, UserDefaults the language, and UrlOpener
 * receives the links; the menu reads and changes these. Defaults and the opener are shared by the
 * process, so init wipes the former and cleanup resets the latter around each test.
 */
#include "TestRegistry.h"

#include "app/window/AccountMenuModel.h"
#include "model/account/AccountService.h"
#include "model/account/AccountStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/UrlOpener.h"
#include "platform/i18n/Localization.h"

#include <QTest>
#include <QSignalSpy>

using namespace halvern;

// The account bar's menu: language choice, the two service links and sign-out.
class AccountMenuModelTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A base address with a path: the key page must stay under it.
        qputenv("HALVERN_SERVICE_WEB_URL", "https://service.example/base");
    }
    void init() { UserDefaults::standard().removeAll(); }
    // The installed opener captures a local list by reference, so it must not outlive the test
    // that installed it.
    void cleanup() { UrlOpener::install({}); }

    void linksOpenUnderTheServiceBase()
    {
        QList<QUrl> opened;
        UrlOpener::install([&](const QUrl &url) {
            opened.append(url);
            return true;
        });
        AccountStore account(UserDefaults::standard());
        AccountMenuModel menu(account, UserDefaults::standard());
        menu.openWeb();
        menu.openAPIKeyPage();
        QCOMPARE(opened, (QList<QUrl>{QUrl(QStringLiteral("https://service.example/base/")),
                                      QUrl(QStringLiteral("https://service.example/base/console/token"))}));
    }

    void languagePickerStoresRawValues()
    {
        AccountStore account(UserDefaults::standard());
        AccountMenuModel menu(account, UserDefaults::standard());
        const QVariantList languages = menu.languages();
        QCOMPARE(languages.first().toMap().value(QStringLiteral("raw")).toString(), QStringLiteral("system"));
        // The system entry names no language of its own, so its native name is empty.
        QVERIFY(languages.first().toMap().value(QStringLiteral("nativeName")).toString().isEmpty());
        QCOMPARE(menu.appLanguage(), QStringLiteral("system"));

        // Created after the first reads, so the count below belongs to the setter calls.
        QSignalSpy changed(&menu, &AccountMenuModel::appLanguageChanged);
        menu.setAppLanguage(QStringLiteral("en"));
        QCOMPARE(UserDefaults::standard().string(QStringLiteral("app_language")), std::optional(QStringLiteral("en")));
        QCOMPARE(changed.count(), 1);
        // Not a language: nothing is written.
        menu.setAppLanguage(QStringLiteral("EN"));
        // Codes are matched by case: "EN" is refused and the earlier "en" stays.
        QCOMPARE(menu.appLanguage(), QStringLiteral("en"));
    }

    void expiredSessionCountsAsSignedOut()
    {
        AccountStore account(UserDefaults::standard());
        AccountMenuModel menu(account, UserDefaults::standard());
        account.setUsername(QStringLiteral("ada"));
        QVERIFY(menu.signedIn());
        QCOMPARE(menu.identityLine(), QStringLiteral("ada"));
        // Expiry alone is enough: the test doesn't remove the username, yet the menu reports
        // nobody signed in.
        account.setSessionExpired(true);
        QVERIFY(!menu.signedIn());
        QVERIFY(menu.identityLine().isEmpty());
    }

    void signOutIsRefusedWhileGenerating()
    {
        AccountStore account(UserDefaults::standard());
        account.setUsername(QStringLiteral("ada"));
        bool generating = true;
        // Captured by reference, so flipping the variable later changes the answer without
        // registering a new check.
        account.addActivityCheck([&] { return generating; });
        AccountMenuModel menu(account, UserDefaults::standard());

        menu.performSignOut();
        // A refusal shows up as a message to display, and the user stays signed in.
        QCOMPARE(menu.switchError(), localized(QStringLiteral("account.error.generating")));
        QCOMPARE(account.username(), std::optional(QStringLiteral("ada")));
        menu.dismissSwitchError();
        QVERIFY(menu.switchError().isEmpty());

        generating = false;
        // The same call succeeds once the check answers false, and it leaves no message behind.
        menu.performSignOut();
        QVERIFY(menu.switchError().isEmpty());
        QVERIFY(!account.username());
    }
};

HALVERN_TEST(AccountMenuModelTest)
#include "AccountMenuModelTest.moc"
