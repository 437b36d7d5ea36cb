/*
 * Drives the account page, the avatar picture and the usage page through their view-models, with a
 * service fake in place of the real service. One fake is started for the whole class, while a new
 * world with its own store and session is built before a test function or data row and dropped
 * after it. Tests change the store or call a model, wait for asynchronous work with the QTRY
 * macros, and then read the model's properties. The avatar and token-count tests use neither the
 * store nor the session and check calculated results directly.
 */
#include "SessionTestSupport.h"
#include "TestRegistry.h"

#include "account/avatar/AvatarInitial.h"
#include "account/avatar/AvatarPicture.h"
#include "account/page/AccountDeletionModel.h"
#include "account/page/AccountPageModel.h"
#include "account/usage/TokenPeriods.h"
#include "account/usage/UsageViewModel.h"
#include "model/records/MessageRecord.h"
#include "model/store/ModelContext.h"
#include "platform/i18n/Localization.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <limits>

using namespace halvern;
using namespace halvern::fakes;
using PageState = AccountPageModel::PageState;

namespace {

// Encodes a plain picture of the given size in memory, so the decoding tests need no files. The
// format is named because a buffer has no file suffix to derive it from.
QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage has uninitialized pixels; filling it makes the encoded bytes the same from run
    // to run.
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Shorthand for one measured message. An absent input count stands for a message that was not
// measured, while the output count is 0 unless given.
TokenPeriods::Measured at(const QDateTime &when, std::optional<qint64> in, std::optional<qint64> out = 0)
{
    return {when, in, out};
}

} // namespace

// The account page, the avatar and the usage page's view-models against the fake.
class AccountPagesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    // Declared after the service, so it is destroyed first; the world is built on a reference to
    // the fake the service holds.
    std::unique_ptr<test::AdoptingWorld> m_world;
    ServiceFake &fake() { return *m_service->fake; }
    AccountStore &store() { return m_world->store(); }
    AccountSession &session() { return m_world->session(); }
    // A new model on the current session and clock. Two calls give two pages over the same
    // account, which startAsksTheService uses.
    std::unique_ptr<AccountPageModel> page() { return std::make_unique<AccountPageModel>(session(), m_world->world.time); }
    // A signed-in user with the stored items of a previous run.
    void signIn(const std::string &name = "ada")
    {
        // Being signed in takes both items here: a stored session for the name and the username in
        // the store.
        m_world->world.storeSession(name);
        store().setUsername(QString::fromStdString(name));
    }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init() { m_world = std::make_unique<test::AdoptingWorld>(fake()); }
    void cleanup() { m_world.reset(); }

    // ---- account page ----

    void pageState_data()
    {
        QTest::addColumn<bool>("named");
        QTest::addColumn<bool>("expired");
        QTest::addColumn<bool>("key");
        QTest::addColumn<int>("state");
        QTest::newRow("signed in") << true << false << false << int(PageState::SignedIn);
        QTest::newRow("signed in with a key") << true << false << true << int(PageState::SignedIn);
        QTest::newRow("expired shows the form") << true << true << false << int(PageState::SignedOut);
        // A connected key decides the state once the session has expired. With a valid session the
        // key changes nothing, as the second row shows.
        QTest::newRow("expired with a key") << true << true << true << int(PageState::KeyConnected);
        QTest::newRow("key only") << false << false << true << int(PageState::KeyConnected);
        QTest::newRow("signed out") << false << false << false << int(PageState::SignedOut);
    }
    void pageState()
    {
        QFETCH(bool, named);
        QFETCH(bool, expired);
        QFETCH(bool, key);
        QFETCH(int, state);
        auto model = page();
        QSignalSpy changed(model.get(), &AccountPageModel::accountChanged);
        if (named)
            store().setUsername(QStringLiteral("ada"));
        store().setSessionExpired(expired);
        store().setKeyConnected(key);
        QCOMPARE(int(model->pageState()), state);
        // The signed-out row sets the values the store already has, so no signal is demanded
        // there. In the other rows at least one setter makes a real change.
        QVERIFY(changed.count() >= 1 || (!named && !expired && !key));
        // The button follows the key alone, not the page state: a signed-in user with a key is
        // offered to disconnect the key.
        QCOMPARE(model->confirmButtonTitle(), localized(key ? QStringLiteral("account.disconnectKey") : QStringLiteral("account.signOut")));
    }

    void detailLinesKeepEmptyPieces()
    {
        // Pins down the splitting rule itself: an empty piece in the middle and one after a final
        // line break are both kept, so "a\n\nb\n" gives four pieces.
        QCOMPARE(QStringLiteral("a\n\nb\n").split(u'\n', Qt::KeepEmptyParts), QStringList({"a", "", "b", ""}));
        const QStringList lines = AccountPageModel::detailLines(QStringLiteral("account.signedIn.detail"));
        QCOMPARE(lines, localized(QStringLiteral("account.signedIn.detail")).split(u'\n'));
        QVERIFY(lines.contains(QString())); // the English text has a blank line
    }

    // Shown: deletion and Google asked once each; Apple stays off.
    void startAsksTheService()
    {
        signIn();
        auto model = page();
        model->start();
        QTRY_VERIFY(model->deletionAvailable());
        QVERIFY(!model->appleAvailable());
        // Zero grace days means that deletion is not offered. The first page has already read its
        // answer, so a second page is needed to see the new value.
        fake().account().setStatusKey("account_deletion_grace_days", 0);
        auto other = page();
        other->start();
        // Two pages with two status requests each make four. Waiting for the count comes first,
        // because deletionAvailable is false before any answer as well.
        QTRY_VERIFY(fake().core().count("GET", "api/status") >= 4);
        // The fake counts a request before the page has handled the reply, so the reply gets a
        // moment to arrive.
        QTest::qWait(100);
        QVERIFY(!other->deletionAvailable());
    }

    void signInFromThePageSaysSynced()
    {
        fake().addUser("ada", "password1");
        auto model = page();
        model->start();
        WelcomeGateModel *form = model->form();
        // The spaces and the line break around the name must not stop the sign-in; the fake knows
        // the user as "ada".
        form->setUsername(QStringLiteral(" ada\n"));
        form->setPassword(QStringLiteral("password1"));
        QVERIFY(form->canSubmit());
        form->submit();
        // Submitting sets the working state before it returns, which blocks a second submit while
        // the first is under way.
        QVERIFY(!form->canSubmit());
        QTRY_VERIFY(!form->isWorking());
        QVERIFY2(form->errorMessage().isEmpty(), qPrintable(form->errorMessage()));
        QCOMPARE(int(model->pageState()), int(PageState::SignedIn));
        QCOMPARE(form->notice(), localized(QStringLiteral("account.synced")));
        // The password does not stay in the form after a successful sign-in.
        QVERIFY(form->password().isEmpty());
    }

    void registerModeIsTheFormsStage()
    {
        auto model = page();
        QSignalSpy changed(model.get(), &AccountPageModel::isRegisterChanged);
        QVERIFY(!model->isRegister());
        model->setRegister(true);
        // The page keeps no separate flag to fall out of step: setRegister moves the form to
        // another stage, and one switch gives one signal.
        QCOMPARE(model->form()->stage(), WelcomeGateModel::Stage::Register);
        QCOMPARE(changed.count(), 1);
        model->setRegister(false);
        QCOMPARE(model->form()->stage(), WelcomeGateModel::Stage::SignIn);
    }

    void resyncSaysSyncedAndSignOutSaysNothing()
    {
        signIn();
        auto model = page();
        model->resync();
        // The working state is set before resync returns. Otherwise the wait on the next line
        // could pass before the work had begun.
        QVERIFY(model->form()->isWorking());
        QTRY_VERIFY(!model->form()->isWorking());
        QVERIFY2(model->form()->errorMessage().isEmpty(), qPrintable(model->form()->errorMessage()));
        QCOMPARE(model->form()->notice(), localized(QStringLiteral("account.synced")));

        model->setShowingSignOutConfirmation(true);
        model->signOut();
        // The confirmation closes as soon as signOut is called, not when the work finishes.
        QVERIFY(!model->showingSignOutConfirmation());
        QTRY_VERIFY(!model->form()->isWorking());
        QCOMPARE(int(model->pageState()), int(PageState::SignedOut));
        // The notice left by the resync has to be cleared, or the signed-out form would still say
        // that the account is synced.
        QVERIFY(model->form()->notice().isEmpty());
        QVERIFY(model->form()->errorMessage().isEmpty());
    }

    void signOutWhileGeneratingShowsTheRefusal()
    {
        signIn();
        // A check that reports activity makes the store refuse to sign out. The refusal appears as
        // the form's error and the account stays as it was.
        store().addActivityCheck([] { return true; });
        auto model = page();
        model->signOut();
        QTRY_VERIFY(!model->form()->isWorking());
        QCOMPARE(model->form()->errorMessage(), localized(QStringLiteral("account.error.generating")));
        QCOMPARE(int(model->pageState()), int(PageState::SignedIn));
    }

    void completedDeletionShowsItsNotice()
    {
        signIn();
        auto model = page();
        AccountDeletionModel *sheet = model->makeDeletionModel();
        // The phrase is taken from the model, so the test does not repeat its wording.
        sheet->setConsent(AccountDeletionModel::phrase());
        sheet->submit();
        QTRY_VERIFY(!sheet->isWorking());
        // The outcome is shown on the page's form rather than on the sheet, since the page is back
        // at the signed-out form by then.
        QCOMPARE(model->form()->notice(), localized(QStringLiteral("account.delete.done")));
        QCOMPARE(int(model->pageState()), int(PageState::SignedOut));
    }

    // ---- avatar ----

    void initial_data()
    {
        QTest::addColumn<QVariant>("name"); // invalid: absent
        QTest::addColumn<QString>("initial"); // empty: the person symbol
        QTest::newRow("spaces around") << QVariant(" \t ada  ") << "A";
        QTest::newRow("accented") << QVariant(QString::fromUtf8("élodie")) << QString::fromUtf8("É");
        // The letter and its combining accent are two code points but one visible character. The
        // accent is kept and the result is not composed into a single code point.
        QTest::newRow("decomposed accent") << QVariant(QString::fromUtf8("e\u0301lodie")) << QString::fromUtf8("E\u0301");
        // Upper-casing can lengthen the text, so the initial is not always one character long.
        QTest::newRow("sharp s") << QVariant(QString::fromUtf8("ßen")) << "SS";
        // Two emoji joined by a zero-width joiner form one visible character of five UTF-16 units.
        // Taking the first unit or code point would cut it apart.
        QTest::newRow("emoji") << QVariant(QString::fromUtf8("👩‍💻 dev")) << QString::fromUtf8("👩‍💻");
        QTest::newRow("no-break space") << QVariant(QString::fromUtf8("\u00A0bo")) << "B";
        // Tabs, spaces and no-break spaces are trimmed, but a line break is not and becomes the
        // initial itself.
        QTest::newRow("line break stays") << QVariant("\nbo") << "\n";
        QTest::newRow("absent") << QVariant() << "";
        QTest::newRow("empty") << QVariant("") << "";
        QTest::newRow("spaces only") << QVariant("   ") << "";
    }
    void initial()
    {
        QFETCH(QVariant, name);
        QFETCH(QString, initial);
        // An invalid variant becomes an absent name, which keeps the absent row distinct from the
        // empty one. Both end in an empty initial.
        const std::optional<QString> given = name.isValid() ? std::optional(name.toString()) : std::nullopt;
        QCOMPARE(AvatarInitial::of(given).value_or(QString()), initial);
    }

    void thumbnailBound_data()
    {
        QTest::addColumn<double>("size");
        QTest::addColumn<int>("bound");
        QTest::newRow("20") << 20.0 << 96;
        QTest::newRow("30") << 30.0 << 96;
        QTest::newRow("64") << 64.0 << 192;
        QTest::newRow("76") << 76.0 << 228;
    }
    // The rows fit three pixels per unit of size with a floor of 96: 76 gives 228, while 30 would
    // give 90 and is raised to 96.
    void thumbnailBound()
    {
        QFETCH(double, size);
        QFETCH(int, bound);
        QCOMPARE(AvatarPicture::maxPixelSize(size), bound);
    }

    // A picture decodes bounded; the same bytes do not decode again; bytes that are no picture
    // (or a cut-off one) show the initial, also after a picture was shown.
    void decoding()
    {
        AvatarPicture avatar;
        avatar.setName(QStringLiteral("ada"));
        avatar.setSize(64);
        const QByteArray picture = png(800, 400);
        avatar.setImageData(picture);
        QTRY_VERIFY(avatar.hasPicture());
        // Size 64 has a bound of 192 for the longer side. The 800 by 400 picture shrinks by
        // 192/800, so its height becomes 96 and the proportions stay.
        QCOMPARE(avatar.image().size(), QSize(192, 96));
        avatar.setImageData(QByteArray(picture));
        // A second decode would run in the background, so it gets time to show up before the count
        // is read.
        QTest::qWait(100);
        QCOMPARE(avatar.decodeCount(), 1);
        // The first third still begins like a PNG but ends too early. A partly decoded picture
        // must not be shown.
        avatar.setImageData(picture.left(picture.size() / 3));
        QTRY_VERIFY(!avatar.hasPicture());
        avatar.setImageData(picture);
        QTRY_VERIFY(avatar.hasPicture());
        avatar.setImageData(QByteArray("not a picture"));
        QTRY_VERIFY(!avatar.hasPicture());
        QCOMPARE(avatar.initial(), QStringLiteral("A"));
        avatar.setImageData(picture);
        QTRY_VERIFY(avatar.hasPicture());
        // Withdrawing the flag removes the picture even though the bytes were not replaced.
        avatar.setHasImageData(false);
        QTRY_VERIFY(!avatar.hasPicture());
    }

    // A header that claims a picture far too large to allocate is refused, not decoded.
    void oversizedPictureShowsTheInitial()
    {
        QByteArray header = png(1, 1);
        // Patch the IHDR width and height to 60000 × 60000 (the CRC is left wrong as well).
        const auto setBE = [&](int offset, quint32 value) {
            // Writes the highest byte first, as PNG stores its numbers: 60000 is 0xEA60 and
            // becomes 00 00 EA 60.
            for (int i = 0; i < 4; ++i)
                header[offset + i] = char((value >> (24 - 8 * i)) & 0xFF);
        };
        // The width starts at byte 16, after the 8-byte signature and the length and type of the
        // first chunk, 4 bytes each; the height follows at 20. At four bytes a pixel the claimed
        // size would need 14.4 GB.
        setBE(16, 60000);
        setBE(20, 60000);
        AvatarPicture avatar;
        avatar.setImageData(header);
        // The count includes refused attempts, so reaching 1 shows that the bytes were looked at
        // and not merely ignored.
        QTRY_COMPARE(avatar.decodeCount(), 1);
        QTest::qWait(200);
        QVERIFY(!avatar.hasPicture());
    }

    // ---- usage page ----

    void compactCounts_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0";
        QTest::newRow("999") << qint64(999) << "999";
        QTest::newRow("1000") << qint64(1000) << "1.0K";
        // 1.25 lies exactly between 1.2 and 1.3 and goes to the even digit 2. Rounding half up
        // would give 1.3.
        QTest::newRow("1250 ties to even") << qint64(1250) << "1.2K";
        QTest::newRow("1350 ties to even") << qint64(1350) << "1.4K";
        // The unit is chosen before rounding: 999950 is below a million, so it stays in K although
        // 999.95 rounds up to 1,000.0.
        QTest::newRow("999950") << qint64(999950) << "1,000.0K";
        QTest::newRow("1000000") << qint64(1000000) << "1.00M";
        QTest::newRow("1234567") << qint64(1234567) << "1.23M";
        QTest::newRow("large") << qint64(12345678901) << "12,345.68M";
    }
    void compactCounts()
    {
        QFETCH(qint64, count);
        QFETCH(QString, text);
        QCOMPARE(TokenPeriods::compact(count, QLocale(QLocale::English, QLocale::UnitedStates)), text);
    }

    // Only the decimal and grouping signs change with the locale; the letters K and M stay.
    void compactCountsFollowTheLocale()
    {
        QCOMPARE(TokenPeriods::compact(1234567, QLocale(QLocale::German, QLocale::Germany)), QStringLiteral("1,23M"));
        QCOMPARE(TokenPeriods::compact(999950, QLocale(QLocale::German, QLocale::Germany)), QStringLiteral("1.000,0K"));
    }

    // Calendar days in the given zone: the day before daylight saving began in Berlin
    // (2024-03-31) is 23 hours long, and 7 days back keeps the clock time.
    void periods()
    {
        const QTimeZone berlin("Europe/Berlin");
        const QDateTime now(QDate(2024, 4, 3), QTime(10, 0), berlin);
        const QDateTime weekStart(QDate(2024, 3, 27), QTime(10, 0), berlin);
        // The inputs are 100 times different powers of two, so a sum tells which messages were
        // counted: 5500 can only be 100 + 200 + 400 + 1600 + 3200.
        const std::vector<TokenPeriods::Measured> messages = {
            at(now.addSecs(-60), 100, 10),                                    // today
            at(QDateTime(QDate(2024, 4, 2), QTime(23, 59), berlin), 200, 20), // yesterday
            at(weekStart, 400, 40),                                           // exactly 7 days back
            at(weekStart.addSecs(-1), 800, 80),                               // one second earlier
            at(now.addDays(3), 1600, std::nullopt),                           // in the future, no output
            at(now.addSecs(3600), 3200, 320),                                 // later today
            at(now, std::nullopt, 99999),                                     // not measured
        };
        const TokenPeriods::Periods sums = TokenPeriods::sum(messages, now, berlin);
        // 100 + 3200: today covers the whole calendar day, including the hour after now, but not
        // the message three days ahead.
        QCOMPARE(sums.today, (TokenPeriods::Sums{3300, 330}));
        // The week includes its exact start and has no upper end, so the future message counts.
        // Its missing output adds 0, giving 10 + 20 + 40 + 320 = 390.
        QCOMPARE(sums.week, (TokenPeriods::Sums{5500, 390}));
        // Adds only the message from one second before the week. The unmeasured one is left out
        // entirely, so its output of 99999 appears in no sum.
        QCOMPARE(sums.all, (TokenPeriods::Sums{6300, 470}));
        // 7 calendar days before 10:00 on 3 April is 10:00 on 27 March, 167 hours earlier.
        QCOMPARE(weekStart.secsTo(now), qint64(167 * 3600));
        QCOMPARE(TokenPeriods::sum({}, now, berlin), TokenPeriods::Periods{});
    }

    // Adding 7 to the largest qint64 would overflow, which is undefined for signed numbers. The
    // sums must stop at the maximum instead, for input and output alike.
    void periodSumsSaturate()
    {
        constexpr qint64 most = std::numeric_limits<qint64>::max();
        const QDateTime now(QDate(2024, 4, 3), QTime(10, 0), QTimeZone::utc());
        const TokenPeriods::Periods sums = TokenPeriods::sum({at(now, most, most), at(now, 7, 1)}, now, QTimeZone::utc());
        QCOMPARE(sums.all, (TokenPeriods::Sums{most, most}));
        QCOMPARE(sums.today, (TokenPeriods::Sums{most, most}));
    }

    // The page's rows follow the store's messages; the card follows the account.
    void usageModel()
    {
        const QTimeZone zone("Europe/Berlin");
        const QDateTime now(QDate(2024, 4, 3), QTime(10, 0), zone);
        std::shared_ptr<ModelContext> context = m_world->container->mainContext();
        // The clock and the zone are passed in, so the day and week limits do not depend on when
        // or where the test runs.
        UsageViewModel model(session(), context, [now] { return now; }, zone);
        QSignalSpy rows(&model, &UsageViewModel::tokenRowsChanged);
        // Rows are read by position: 0 is today, 1 the week and 2 everything.
        const auto value = [&](int row) { return model.tokenRows().at(row).toMap().value("value").toString(); };
        const QString zero = localizedFormat(QStringLiteral("usage.tokens.format"), {QStringLiteral("0"), QStringLiteral("0")});
        QCOMPARE(value(0), zero);
        QCOMPARE(value(2), zero);

        // The context takes ownership of the record; the plain pointer is used only to set its
        // counts before the save.
        auto *message = context->insert(std::make_unique<MessageRecord>(QUuid::createUuid(), MessageRole::assistant,
                                                                        QStringLiteral("hi"), now.addSecs(-5), false, nullptr));
        message->setInputTokens(1500);
        message->setOutputTokens(20);
        QVERIFY(context->save());
        QVERIFY(rows.count() >= 1);
        // Built with the system locale, as the rows are, so the comparison holds on machines with
        // other number formats.
        const QString expected = localizedFormat(QStringLiteral("usage.tokens.format"),
                                                 {TokenPeriods::compact(1500, QLocale::system()), TokenPeriods::compact(20, QLocale::system())});
        QCOMPARE(value(0), expected);
        // A message five seconds old belongs to today and to the week, so both rows show the same
        // text.
        QCOMPARE(value(1), expected);
        QCOMPARE(model.tokenRows().at(2).toMap().value("key").toString(), QStringLiteral("usage.all"));

        QVERIFY(!model.signedIn());
        signIn();
        QVERIFY(model.signedIn());
        // Signing in alone brings no usage figures; they arrive with refresh.
        QVERIFY(!model.hasUsage());
        model.refresh();
        QTRY_VERIFY(model.hasUsage());
        QTRY_VERIFY(!model.isRefreshing());
        QVERIFY(model.balance() > 0);
        // An expired session counts as not signed in here, although the username is still stored.
        store().setSessionExpired(true);
        QVERIFY(!model.signedIn());
        QCOMPARE(UsageViewModel::topUpURL().path(), QStringLiteral("/console/topup"));
    }
};

HALVERN_TEST(AccountPagesTest)
#include "AccountPagesTest.moc"
