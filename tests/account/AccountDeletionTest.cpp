/*
 * Runs account deletion through the real session code and the sheet's model against a fake
 * service. Rules added to the fake script its answers, and the tests then check the requests it
 * received together with the store and the saved token. One fake serves the whole class, while
 * each test function and data row gets its own SessionWorld. The request counts are absolute, so
 * they rely on the fake's log being empty when a test starts. Tests about timing hold a reply
 * behind a named gate, change the session meanwhile, and then release it.
 */
#include "SessionTestSupport.h"
#include "TestRegistry.h"

#include "account/Deletion.h"
#include "account/page/AccountDeletionModel.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>

using namespace halvern;
using namespace halvern::fakes;
using Kind = AccountError::Kind;

// Account deletion against the fake: when it is offered, the request and its one token renewal,
// what a success ends and what a failure leaves; and the sheet's consent rule and its states.
class AccountDeletionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    // Made in init() and dropped in cleanup(), which Qt Test also calls around each data row, so
    // no test works on another's store or session object.
    std::unique_ptr<test::SessionWorld> m_world;
    ServiceFake &fake() { return *m_service->fake; }
    test::SessionWorld &world() { return *m_world; }
    AccountStore &store() { return *world().store; }
    // Counts attempts at the deletion itself; token renewals go to another path and do not show up
    // here.
    size_t deletions() { return fake().core().count("POST", "api/user/self/deletion"); }

    // A signed-in user as the previous run left it.
    test::StoredSession signIn(const std::string &name = "ada")
    {
        // Stored before the launch, so that the launch finds it.
        const test::StoredSession stored = world().storeSession(name);
        world().launch();
        return stored;
    }
    std::optional<AccountError> deleteError()
    {
        // Waits for the deletion to end and hands back its AccountError, or nothing when it
        // succeeded. Tests that must act while the request is out call deleteAccount() themselves.
        return test::accountErrorOf([&] { test::await(world().session->deleteAccount()); });
    }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init() { m_world = std::make_unique<test::SessionWorld>(fake()); }
    void cleanup() { m_world.reset(); }

    void availability_data()
    {
        QTest::addColumn<QByteArray>("grace"); // JSON text of the value; empty: key removed
        QTest::addColumn<bool>("offered");
        QTest::newRow("30 days") << QByteArray("30") << true;
        // Together with the 0.9 row this shows that a fraction of a day is not rounded up to a
        // whole one.
        QTest::newRow("fraction above one") << QByteArray("1.5") << true;
        QTest::newRow("zero") << QByteArray("0") << false;
        QTest::newRow("under one day") << QByteArray("0.9") << false;
        QTest::newRow("negative") << QByteArray("-1") << false;
        QTest::newRow("a string") << QByteArray("\"30\"") << false;
        QTest::newRow("missing") << QByteArray() << false;
    }
    void availability()
    {
        QFETCH(QByteArray, grace);
        QFETCH(bool, offered);
        nlohmann::json status = {{"email_verification", true}};
        // The text is parsed as JSON to keep its type: 30 becomes a number, while the quoted "30"
        // stays a string and must not be converted.
        if (!grace.isEmpty())
            status["account_deletion_grace_days"] = nlohmann::json::parse(grace.toStdString());
        fake().account().setStatus(status);
        QCOMPARE(test::await(AccountService::isDeletionAvailable()), offered);
    }

    void unreachableServiceOffersNoDeletion()
    {
        fake().core().addRule(ServiceRule::on("GET", "api/status").answer(FakeReply::text("down", 503)));
        // A failing status request has to come out as a plain false, not as an error.
        QVERIFY(!test::await(AccountService::isDeletionAvailable()));
    }

    // The fixed body leaves; the session, token and space go; the typed phrase never leaves.
    void deletionEndsTheSession()
    {
        const test::StoredSession stored = signIn();
        // Set to a user's space first, so that finding "local" at the end proves the deletion
        // changed it.
        world().defaults.setString(QStringLiteral("data.space.current"), QStringLiteral("user-1"));
        test::await(world().session->deleteAccount());
        const auto sent = fake().core().requests("POST", "api/user/self/deletion");
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(sent.front().request.body, std::string(R"({"confirm":"true"})"));
        QCOMPARE(sent.front().request.header("Authorization"), std::optional<std::string>("Bearer " + stored.token));
        QVERIFY(world().savedToken().isEmpty());
        QVERIFY(!store().username());
        QCOMPARE(store().currentSpace(), QStringLiteral("local"));
    }

    void refusedWhileGenerating()
    {
        signIn();
        // Stands for a generation in progress. The refusal has to come before anything is sent,
        // hence the count of zero below.
        store().addActivityCheck([] { return true; });
        const auto error = deleteError();
        QVERIFY(error);
        QCOMPARE(error->kind(), Kind::generating);
        QCOMPARE(deletions(), size_t(0));
        QCOMPARE(store().usernameText(), QStringLiteral("ada"));
    }

    void noStoredTokenIsAnExpiredSession()
    {
        world().launch();
        // Naming a user without storing a session gives the odd state wanted here: someone appears
        // signed in, but there is no token to send.
        store().setUsername(QStringLiteral("ada"));
        const auto error = deleteError();
        QVERIFY(error);
        QCOMPARE(error->kind(), Kind::sessionExpired);
        QCOMPARE(deletions(), size_t(0));
        // The caller gets the error, but the store's own expired mark stays unset; a refused
        // renewal, tested further down, does set it.
        QVERIFY(!store().isSessionExpired());
    }

    void serviceRefusalKeepsTheSession()
    {
        signIn();
        fake().core().addRule(ServiceRule::on("POST", "api/user/self/deletion").answer(ServiceReplies::refusal(500, "Deletion is paused")));
        const auto error = deleteError();
        QVERIFY(error);
        // The service's own message reaches the user unchanged.
        QCOMPARE(error->localizedDescription(), QStringLiteral("Deletion is paused"));
        QVERIFY(!world().savedToken().isEmpty());
        QCOMPARE(store().usernameText(), QStringLiteral("ada"));
    }

    // One renewal, then the same body with the new token; a second 401 is reported as it is.
    void unauthorizedRenewsOnce_data()
    {
        QTest::addColumn<int>("failures");
        QTest::newRow("first 401") << 1;
        QTest::newRow("401 twice") << 2;
    }
    void unauthorizedRenewsOnce()
    {
        QFETCH(int, failures);
        const test::StoredSession stored = signIn();
        // With 1 failure the first POST gets the 401 and the repeat succeeds; with 2 the repeat is
        // refused as well. Both rows therefore see two deletion requests and one renewal, and a
        // third attempt would fail the test.
        fake().core().addRule(ServiceRule::on("POST", "api/user/self/deletion").timesN(failures).answer(ServiceReplies::refusal(401, "expired")));
        const auto error = deleteError();
        const auto sent = fake().core().requests("POST", "api/user/self/deletion");
        QCOMPARE(sent.size(), size_t(2));
        // Adds up both methods, so the test does not depend on which one the renewal uses.
        QCOMPARE(fake().core().count("GET", "api/user/auth/refresh") + fake().core().count("POST", "api/user/auth/refresh"), size_t(1));
        QVERIFY(sent.back().request.header("Authorization") != std::optional<std::string>("Bearer " + stored.token));
        QCOMPARE(sent.back().request.body, std::string(R"({"confirm":"true"})"));
        if (failures == 1) {
            QVERIFY(!error);
            QVERIFY(!store().username());
        } else {
            QVERIFY(error);
            // The renewal itself worked, so the second 401 is not reported as an expired session,
            // and the user stays signed in.
            QCOMPARE(error->kind(), Kind::unauthorized);
            QCOMPARE(store().usernameText(), QStringLiteral("ada"));
            QVERIFY(!world().savedToken().isEmpty());
        }
    }

    void refusedRenewalMarksTheSessionExpired()
    {
        signIn();
        // The 401 on the deletion triggers the renewal, and this makes the renewal fail too. That
        // combination is what marks the stored session as expired.
        fake().account().setRefreshOutcome(AccountModule::RefreshOutcome::refuse401);
        fake().core().addRule(ServiceRule::on("POST", "api/user/self/deletion").once().answer(ServiceReplies::refusal(401, "expired")));
        const auto error = deleteError();
        QVERIFY(error);
        QCOMPARE(error->kind(), Kind::sessionExpired);
        QVERIFY(store().isSessionExpired());
    }

    // Signed out and in again while the refused renewal was out: the newer session stays valid.
    void refusedRenewalAfterANewSignInLeavesItAlone()
    {
        signIn();
        fake().account().setRefreshOutcome(AccountModule::RefreshOutcome::refuse401);
        const std::string gate = test::uniqueGate("deletion");
        // The held reply is the 401 to the deletion, so the renewal cannot begin before the gate
        // opens.
        fake().core().addRule(ServiceRule::on("POST", "api/user/self/deletion").once().answer(
            ServiceReplies::refusal(401, "expired").heldBy(gate)));
        auto deletion = world().session->deleteAccount();
        // Waits until the request has reached the fake. Switching accounts any earlier could let
        // the deletion start under the new user.
        QTRY_COMPARE(deletions(), size_t(1));
        store().clearSession();
        world().storeSession("bea");
        store().setUsername(QStringLiteral("bea"));
        // Released only after the switch, so the 401 meets a session that is no longer the one it
        // was sent for.
        fake().core().release(gate);
        const auto error = test::accountErrorOf([&] { test::await(deletion); });
        QVERIFY(error);
        // The caller of the old deletion still learns that its session is gone, while the store's
        // mark, which now concerns the new user, must stay unset.
        QCOMPARE(error->kind(), Kind::sessionExpired);
        QVERIFY(!store().isSessionExpired());
        QCOMPARE(store().usernameText(), QStringLiteral("bea"));
        // The newer account's token never carried the deletion.
        QCOMPARE(deletions(), size_t(1));
        QVERIFY(!world().savedToken().isEmpty());
    }

    // A deletion accepted after the user signed out and in again does not end the newer session.
    void lateSuccessKeepsTheNewerSession()
    {
        signIn();
        const std::string gate = test::uniqueGate("deletion");
        // The fake's normal answer stands and is merely held back, so the deletion is a real
        // success that arrives late.
        fake().core().addRule(ServiceRule::on("POST", "api/user/self/deletion").passThrough(
            [gate](FakeReply &reply) { reply.heldBy(gate); }));
        auto deletion = world().session->deleteAccount();
        QTRY_COMPARE(deletions(), size_t(1));
        store().clearSession();
        const test::StoredSession newer = world().storeSession("bea");
        store().setUsername(QStringLiteral("bea"));
        store().raiseSessionGeneration(); // what adopting a sign-in does
        fake().core().release(gate);
        test::await(deletion);
        QCOMPARE(store().usernameText(), QStringLiteral("bea"));
        // Comparing the token itself shows that the newer sign-in was neither cleared nor
        // replaced.
        QCOMPARE(world().savedToken(), QString::fromStdString(newer.token));
    }

    // ---- the sheet ----

    void consentRule_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enabled");
        const QString phrase = AccountDeletionModel::phrase();
        // White space around the phrase is ignored, including the line break that Return may
        // leave, but the text within must match exactly, letter case included.
        QTest::newRow("exact") << phrase << true;
        QTest::newRow("trailing space") << phrase + " " << true;
        QTest::newRow("trailing line break") << phrase + "\n" << true;
        QTest::newRow("leading tab") << "\t" + phrase << true;
        QTest::newRow("other case") << phrase.toUpper() << false;
        // Works only while the phrase in the test language contains a space; without one the typed
        // text would equal the phrase and the row would fail.
        QTest::newRow("doubled inner space") << QString(phrase).replace(" ", "  ") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("spaces only") << QStringLiteral("   ") << false;
    }
    void consentRule()
    {
        QFETCH(QString, typed);
        QFETCH(bool, enabled);
        signIn();
        AccountDeletionModel sheet(*world().session);
        sheet.setConsent(typed);
        QCOMPARE(sheet.canSubmit(), enabled);
    }

    // Canonically equal texts match: a phrase with "ö" typed as o plus a combining diaeresis.
    void consentComparesCanonically()
    {
        signIn();
        UserDefaults::standard().setString(QStringLiteral("app_language"), QStringLiteral("de"));
        // A failed QVERIFY or QCOMPARE returns from the function at once, so the language is put
        // back by a guard and not by a last line that might be skipped.
        auto restore = qScopeGuard([] { UserDefaults::standard().setString(QStringLiteral("app_language"), QStringLiteral("en")); });
        // Makes sure the test means something: without an "ö" in the phrase, the decomposed text
        // could be identical to the original.
        QVERIFY(AccountDeletionModel::phrase().contains(QChar(0x00F6)));
        const QString phrase = AccountDeletionModel::phrase();
        AccountDeletionModel sheet(*world().session);
        // Form D turns U+00F6 into "o" followed by U+0308, so the typed string is longer than the
        // phrase and a plain comparison would reject it.
        sheet.setConsent(phrase.normalized(QString::NormalizationForm_D));
        QCOMPARE(sheet.canSubmit(), true);
    }

    void returnWithAWrongPhraseDoesNothing()
    {
        signIn();
        AccountDeletionModel sheet(*world().session);
        sheet.setConsent(QStringLiteral("nope"));
        sheet.returnPressed();
        // Gives a request sent by mistake time to reach the fake; checked at once, the count of
        // zero would prove little.
        QTest::qWait(100);
        QVERIFY(!sheet.isWorking());
        QVERIFY(sheet.errorMessage().isEmpty());
        QCOMPARE(deletions(), size_t(0));
    }

    // A failure stays in the sheet with the typed text; the next try hides it at its start;
    // Return while working sends nothing more.
    void failureStaysInTheSheet()
    {
        signIn();
        const std::string gate = test::uniqueGate("deletion");
        // Applies to the first try alone, so the second can be given a different answer below.
        fake().core().addRule(ServiceRule::on("POST", "api/user/self/deletion").once().answer(ServiceReplies::refusal(500, "Deletion is paused")));
        AccountDeletionModel sheet(*world().session);
        QSignalSpy closed(&sheet, &AccountDeletionModel::closeRequested);
        sheet.setConsent(AccountDeletionModel::phrase() + "\n");
        sheet.returnPressed();
        // Checked without waiting: the working state must be set before returnPressed() returns,
        // since it is what blocks a second submit.
        QVERIFY(sheet.isWorking());
        QVERIFY(!sheet.canSubmit());
        QTRY_VERIFY(!sheet.isWorking());
        QCOMPARE(sheet.errorMessage(), QStringLiteral("Deletion is paused"));
        QVERIFY(sheet.canSubmit());
        QCOMPARE(sheet.consent(), AccountDeletionModel::phrase() + "\n");
        QCOMPARE(closed.count(), 0);

        // Holding the second reply keeps the sheet working long enough for Return to be pressed in
        // the middle of it.
        fake().core().addRule(ServiceRule::on("POST", "api/user/self/deletion").once().passThrough(
            [gate](FakeReply &reply) { reply.heldBy(gate); }));
        QSignalSpy submitted(&sheet, &AccountDeletionModel::submitted);
        // Records both signals in one list, because separate counters could not show that
        // submitted comes before closeRequested.
        QStringList order;
        connect(&sheet, &AccountDeletionModel::submitted, this, [&] { order << "submitted"; });
        connect(&sheet, &AccountDeletionModel::closeRequested, this, [&] { order << "closed"; });
        sheet.submit();
        // The old message must be gone as soon as submit() returns, while the reply is still held.
        QVERIFY(sheet.errorMessage().isEmpty());
        sheet.returnPressed();
        QTRY_COMPARE(deletions(), size_t(2));
        fake().core().release(gate);
        QTRY_VERIFY(!sheet.isWorking());
        // One request from the failed try and one from this one; the Return pressed in between
        // added none.
        QCOMPARE(deletions(), size_t(2));
        QCOMPARE(order, QStringList({"submitted", "closed"}));
        QVERIFY(!store().username());
    }

    // Every table names a phrase to type and a prompt with exactly one text placeholder for it.
    void everyLanguageHasAPhraseAndAPrompt()
    {
        const QDir tables(QStringLiteral(":/i18n"));
        const QStringList files = tables.entryList({QStringLiteral("*.json")});
        // A fixed count, so a table missing from the resources is noticed. Adding a language means
        // raising it.
        QCOMPARE(files.size(), 12);
        // Matches placeholders such as %@, %1$@, %d, %lld and %.1f, so a number placeholder in a
        // prompt is found as well.
        static const QRegularExpression specifier(QStringLiteral("%(?:\\d+\\$)?(?:@|l{0,2}[dius]|\\.?\\d*f)"));
        for (const QString &name : files) {
            QFile file(tables.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
            QVERIFY2(!table.value("account.delete.phrase").toString().trimmed().isEmpty(), qPrintable(name));
            const QString prompt = table.value("account.delete.typePrompt").toString();
            QStringList found;
            for (auto it = specifier.globalMatch(prompt); it.hasNext();)
                found << it.next().captured();
            // Passes for a single %@ or %1$@. A prompt with none, with two, or with %d in its
            // place fails, and the message names the table and shows the prompt.
            QVERIFY2(found.size() == 1 && found.front().endsWith(u'@'), qPrintable(name + ": " + prompt));
        }
    }
};

HALVERN_TEST(AccountDeletionTest)
#include "AccountDeletionTest.moc"
