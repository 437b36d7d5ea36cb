/*
 * Runs studio view models through loading, form filling and generation, and checks the outcome in
 * three places: the studio's own state, the stored media record and the requests the service fake
 * received. One fixture and one notifier serve the whole class and are reset before each test. A
 * typical test signs in, gets a loaded studio, fills the form, calls generate() and lets
 * finishRun() move the clock. Replies and jobs have to be scripted before the call that fetches
 * them. The QTRY macros wait in real time for the event loop, while limits and reminders pass only
 * when the fixture's clock is advanced.
 */
#include "StudioTestSupport.h"
#include "TestRegistry.h"

#include "media/library/PromptHandoff.h"
#include "media/studio/StudioViewModel.h"
#include "platform/i18n/Localization.h"

using namespace halvern;
using namespace halvern::fakes;
using namespace halvern::test;
using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {
// Looks expected wording up by key, so the comparisons follow the string table instead of
// repeating its text here.
QString text(const char *key)
{
    return localized(QString::fromLatin1(key));
}
} // namespace

// One studio against the service fake in virtual time: the catalogue it offers and shares with
// the other studio, the choice of series and mode, the form's checks, and runs that finish, fail,
// time out or are stopped, with the video reminder.
class StudioViewModelTest : public QObject {
    Q_OBJECT

    MediaJobFixture f;
    // Installed by address in initTestCase(), so it has to stay alive until cleanupTestCase()
    // uninstalls it.
    RecordingNotifier notifier;

    // Counts requests when they arrive, not when they are answered, so a held reply is already
    // included. Tests compare it with absolute numbers and so depend on f.reset() in init().
    size_t catalogueFetches() { return f.fake().core().count("GET", "workspace/api/generate/models"); }

    std::unique_ptr<StudioViewModel> studio(MediaKind kind)
    {
        return std::make_unique<StudioViewModel>(kind);
    }
    // A signed-in studio showing the catalogue.
    std::unique_ptr<StudioViewModel> readyStudio(MediaKind kind)
    {
        auto made = studio(kind);
        made->startLoadingCatalog();
        // A timeout only warns and the studio is returned regardless, so the failure shows in the
        // caller's next comparison. QVERIFY cannot be used here, since it returns without a value.
        if (!QTest::qWaitFor([&] { return made->catalogState() == u"ready"; }, 10000))
            qWarning("the catalogue did not load");
        return made;
    }
    // Moves virtual time in steps of `step` until the studio's run has ended.
    bool finishRun(StudioViewModel &studio, std::chrono::milliseconds step = 3s)
    {
        // There is no task before the first accepted generate(), so its presence is checked before
        // it is asked whether it has finished.
        const auto ended = [&] { return studio.generationTask() && studio.generationTask()->isFinished(); };
        // The bound keeps a run that does not end from looping forever. At the default step it
        // allows 2000 x 3 s = 6000 s of virtual time, well past the 900 s limit of a video job.
        for (int i = 0; i < 2000 && !ended(); ++i)
            if (!f.advanceWhenAsleep(step, ended))
                return false;
        return ended();
    }
    GeneratedMediaRecord *onlyRecord()
    {
        // Null means either no record or more than one, so a caller's null check also catches a
        // stray duplicate. A test that starts a second run has to keep its own pointer to the
        // first record.
        const QList<GeneratedMediaRecord *> records = f.allRecords();
        return records.size() == 1 ? records.first() : nullptr;
    }

private slots:
    void initTestCase()
    {
        f.start();
        // The lambda reads f.context at each call instead of keeping its present value, so it
        // follows the fixture if the context is replaced.
        installMediaContextSource([this] { return f.context; });
        DesktopNotifier::install(&notifier);
    }
    void cleanupTestCase()
    {
        // Both installed hooks point into this object, so they are taken out before the fixture
        // stops and the object goes away.
        DesktopNotifier::install(nullptr);
        installMediaContextSource({});
        f.stop();
    }
    void init()
    {
        // Qt runs this before each test and each data row. The reset comes first so that the
        // catalogue set after it is the one in force.
        f.reset();
        f.media().setCatalog(studioCatalog());
        notifier.shown.clear();
        // finishedRun() and the settings test write this key, and it decides whether a finished
        // record is opened, so a leftover value would change later results.
        UserDefaults::standard().remove(QStringLiteral("active_tab"));
    }

    // --- Catalogue

    void catalogueIsSharedForTenMinutes()
    {
        f.signIn();
        auto image = readyStudio(MediaKind::image);
        QCOMPARE(catalogueFetches(), size_t(1));
        // Ten minutes are 600,000 ms. At an age of 599,999 ms the stored catalogue still serves
        // the second studio, and the fetch count stays at 1.
        f.time.advance(599'999ms);
        auto video = readyStudio(MediaKind::video);
        QCOMPARE(catalogueFetches(), size_t(1));
        // The cache holds the whole catalogue and each studio filters it by its own kind, so a
        // video studio can use what an image studio fetched.
        QCOMPARE(video->modeID(), QStringLiteral("motion-1"));
        // This brings the age to exactly 600,000 ms, which already counts as expired, so the third
        // studio fetches again.
        f.time.advance(1ms);
        auto third = readyStudio(MediaKind::image);
        QCOMPARE(catalogueFetches(), size_t(2));
    }

    void overlappingLoadsBothFetchAndAnotherKeyMisses()
    {
        f.signIn();
        // Puts a fresh entry under a different key. Its age would allow a hit, so only the key
        // comparison can make the loads below go to the service.
        CorvinaCatalogCache::shared().store(QStringLiteral("another-key"), {});
        auto image = studio(MediaKind::image);
        auto video = studio(MediaKind::video);
        // Both loads start before the event loop runs again, so neither finds a result stored by
        // the other. Loads under way are not merged, which gives two fetches.
        image->startLoadingCatalog();
        video->startLoadingCatalog();
        QTRY_COMPARE(image->catalogState(), QStringLiteral("ready"));
        QTRY_COMPARE(video->catalogState(), QStringLiteral("ready"));
        QCOMPARE(catalogueFetches(), size_t(2));
        // The cache has a single slot, and the entry for the signed-in key has replaced the
        // foreign one.
        QCOMPARE(CorvinaCatalogCache::shared().cached->key, f.key);
    }

    void catalogueStatesInOrder()
    {
        auto image = studio(MediaKind::image);
        QCOMPARE(image->catalogState(), QStringLiteral("notConnected"));
        // Without a provider the load ends without sending a request.
        image->startLoadingCatalog();
        QCOMPARE(catalogueFetches(), size_t(0));

        // Set before the provider is refreshed, because that refresh starts the load which
        // receives this reply.
        f.media().setCatalogReply(FakeReply::json({{"error", "down for maintenance"}}, 503));
        f.signIn();
        image->refreshServiceProvider(); // the provider appeared: the load starts again
        QVERIFY(image->isConnected());
        QTRY_COMPARE(image->catalogState(), QStringLiteral("failed"));
        // The expected message is built from the status and the text in the reply's error field,
        // so both have to reach the user.
        QCOMPARE(image->catalogError(), APIError::httpError(503, QStringLiteral("down for maintenance")).errorDescription());

        // Holding the reply keeps the studio in the loading state until release(), so that state
        // can be checked without a race. The old error has to be gone as soon as the retry starts.
        f.media().setCatalogReply(FakeReply::json(studioCatalog()).heldBy("catalogue"));
        image->startLoadingCatalog(true); // the retry button
        QCOMPARE(image->catalogState(), QStringLiteral("loading"));
        QCOMPARE(image->catalogError(), std::nullopt);
        f.fake().core().release("catalogue");
        QTRY_COMPARE(image->catalogState(), QStringLiteral("ready"));

        // A failure while a catalogue is shown says nothing.
        f.media().setCatalogReply(FakeReply::json({{"error", "down"}}, 503));
        image->startLoadingCatalog(true);
        // The third fetch follows the failed one and the retry. Waiting for it first proves that
        // the forced load went past the cache; only then does the wait for its end mean anything.
        QTRY_COMPARE(catalogueFetches(), size_t(3));
        QTRY_VERIFY(!image->isLoadingCatalog());
        QCOMPARE(image->catalogState(), QStringLiteral("ready"));
        QCOMPARE(image->catalogError(), std::nullopt);

        // A video studio over a catalogue without video modes is empty.
        json imagesOnly = studioCatalog();
        // Index 2 is the motion series, the only one with a video mode.
        imagesOnly["series"].erase(2);
        f.media().setCatalog(imagesOnly);
        auto video = studio(MediaKind::video);
        // Forced, because the catalogue cached earlier in this test still contains the video
        // series and would otherwise be used.
        video->startLoadingCatalog(true);
        QTRY_VERIFY(!video->isLoadingCatalog());
        QCOMPARE(video->catalogState(), QStringLiteral("empty"));
    }

    void missingKeychainItemFailsVisibly()
    {
        f.signIn();
        // Only the secret is removed, the sign-in stays. The load therefore fails with a visible
        // error before any request, unlike a signed-out studio, which reports notConnected.
        KeychainStore::remove(f.credentialID);
        auto image = studio(MediaKind::image);
        QCOMPARE(image->serviceKey(), QString());
        image->startLoadingCatalog();
        QTRY_COMPARE(image->catalogState(), QStringLiteral("failed"));
        QCOMPARE(image->catalogError(), APIError(APIError::Case::missingAPIKey).errorDescription());
        QCOMPARE(catalogueFetches(), size_t(0));
    }

    // A load a newer one replaced sets nothing, even when it succeeds; a stopped one shows no error.
    void supersededAndStoppedLoadsSetNothing()
    {
        f.signIn();
        auto image = studio(MediaKind::image);
        f.media().setCatalogReply(FakeReply::json(studioCatalog()).heldBy("old"));
        // Runs the load directly and ignores the cancel token, so nothing here stops the older
        // load and it can succeed after being replaced. The lambda refers to the local studio,
        // which has to outlive both loads.
        launchDetached([&image](CancelToken) { return image->loadCatalog(true); });
        // The first request has to arrive before the reply is changed, or it could be answered
        // with the one meant for the second.
        QTRY_COMPARE(catalogueFetches(), size_t(1));
        f.media().setCatalogReply(FakeReply::json({{"error", "down"}}, 503).heldBy("new"));
        launchDetached([&image](CancelToken) { return image->loadCatalog(true); });
        QTRY_COMPARE(catalogueFetches(), size_t(2));

        // The older load is answered first and successfully, which is the case where it could
        // wrongly end the newer load's waiting state.
        f.fake().core().release("old");
        QTRY_VERIFY(CorvinaCatalogCache::shared().cached.has_value()); // the older fetch still fills the cache
        QCOMPARE(image->catalogState(), QStringLiteral("loading"));
        QVERIFY(image->catalog().isEmpty());
        f.fake().core().release("new");
        QTRY_COMPARE(image->catalogState(), QStringLiteral("failed"));

        // With no catalogue, no error and no load under way, the state after stopping is empty
        // rather than failed.
        f.media().setCatalogReply(FakeReply::json(studioCatalog()).heldBy("stopped"));
        image->startLoadingCatalog(true);
        QTRY_COMPARE(catalogueFetches(), size_t(3));
        image->stopLoadingCatalog();
        QTRY_VERIFY(!image->isLoadingCatalog());
        QCOMPARE(image->catalogError(), std::nullopt);
        QCOMPARE(image->catalogState(), QStringLiteral("empty"));
        // Frees the reply that is still held after the stop, so it does not stay pending beyond
        // this test.
        f.fake().core().release("stopped");
    }

    void defaultsChooseSeriesAndMode_data()
    {
        // The defaults column is JSON text that replaces the catalogue's whole defaults object. A
        // default counts only if it names a mode the studio offers; motion-1 is not an image mode,
        // so that row falls back to the first mode of the first series.
        QTest::addColumn<MediaKind>("kind");
        QTest::addColumn<QString>("defaults");
        QTest::addColumn<QString>("series");
        QTest::addColumn<QString>("mode");
        QTest::newRow("image default in the second series") << MediaKind::image << R"({"image":"beta-2"})" << "beta" << "beta-2";
        QTest::newRow("no default: first series, first mode") << MediaKind::image << "{}" << "alpha" << "alpha-t2i";
        QTest::newRow("a default of the other kind is ignored") << MediaKind::image << R"({"image":"motion-1"})" << "alpha" << "alpha-t2i";
        QTest::newRow("any group but video is an image mode") << MediaKind::image << R"({"image":"beta-1"})" << "beta" << "beta-1";
        QTest::newRow("video default") << MediaKind::video << R"({"video":"motion-1"})" << "motion" << "motion-1";
        QTest::newRow("an image default for video is ignored") << MediaKind::video << R"({"video":"beta-2"})" << "motion" << "motion-1";
    }
    void defaultsChooseSeriesAndMode()
    {
        QFETCH(MediaKind, kind);
        QFETCH(QString, defaults);
        QFETCH(QString, series);
        QFETCH(QString, mode);
        json catalogue = studioCatalog();
        catalogue["defaults"] = json::parse(defaults.toStdString());
        f.media().setCatalog(catalogue);
        f.signIn();
        auto made = readyStudio(kind);
        QCOMPARE(made->seriesID(), series);
        QCOMPARE(made->modeID(), mode);
        QCOMPARE(made->selectedMode()->model, mode);
        QStringList offered;
        for (const CorvinaGeneration::Series &one : made->filteredCatalog())
            for (const CorvinaGeneration::Mode &each : one.modes)
                offered << each.model;
        // Modes are expected in catalogue order. beta-1 belongs to the image studio although its
        // group is upscale.
        const QStringList expected = kind == MediaKind::video
            ? QStringList{"motion-1"}
            : QStringList{"alpha-t2i", "alpha-edit", "beta-1", "beta-2"};
        QCOMPARE(offered, expected);
    }

    void seriesAndModeRules()
    {
        f.signIn();
        auto image = readyStudio(MediaKind::image);
        QCOMPARE(image->modeID(), QStringLiteral("beta-2"));
        // The image default, beta-2, is not in this series, so the first mode of alpha is chosen.
        image->setSeriesID(QStringLiteral("alpha"));
        QCOMPARE(image->modeID(), QStringLiteral("alpha-t2i"));

        image->setPrompt(QStringLiteral("a fox"));
        image->setValue(QStringLiteral("n"), QStringLiteral("3"));
        image->setShowsAdvanced(true);
        // The four basic fields are size, n, guidance and seed. The prompt is not counted in
        // either form, and watermark is the one advanced field.
        QCOMPARE(image->basicForm()->count(), 4);
        QCOMPARE(image->advancedForm()->count(), 1);
        QSignalSpy cleared(image->references(), &ReferenceImageStore::imagesChanged);
        // Changing the mode drops the values, the advanced switch and the reference images, since
        // they belong to the old mode's parameters. The prompt is kept. The store signals once
        // even though no image had been added.
        image->setModeID(QStringLiteral("alpha-edit"));
        QVERIFY(image->values().isEmpty());
        QVERIFY(!image->showsAdvanced());
        QCOMPARE(cleared.size(), 1);
        QCOMPARE(image->prompt(), QStringLiteral("a fox"));
        // The only parameter of alpha-edit is its prompt, and the required picture is a reference
        // rather than a form field, so nothing is left to show.
        QCOMPARE(image->basicForm()->count(), 0);

        // A new catalogue without the chosen series goes to the default's series.
        json withoutAlpha = studioCatalog();
        // Index 0 is alpha, the series chosen at this point. The reload below has to be forced, as
        // the cached catalogue still contains it.
        withoutAlpha["series"].erase(0);
        f.media().setCatalog(withoutAlpha);
        image->startLoadingCatalog(true);
        QTRY_COMPARE(image->seriesID(), QStringLiteral("beta"));
        QCOMPARE(image->modeID(), QStringLiteral("beta-2"));
        QCOMPARE(image->prompt(), QStringLiteral("a fox"));
    }

    void handedOffPromptIsTakenOnce()
    {
        auto video = studio(MediaKind::video);
        video->setPrompt(QStringLiteral("old text"));
        // The handoff keeps one waiting prompt for each kind. Taking a prompt empties the slot of
        // the studio's own kind and leaves the other alone.
        PromptHandoff::shared().setPrompt(QStringLiteral("a cat"), MediaKind::image);
        video->takeHandedOffPrompt();
        QCOMPARE(video->prompt(), QStringLiteral("old text")); // the other kind's prompt stays waiting
        PromptHandoff::shared().setPrompt(QStringLiteral("a dog running"), MediaKind::video);
        video->takeHandedOffPrompt();
        QCOMPARE(video->prompt(), QStringLiteral("a dog running"));
        QCOMPARE(PromptHandoff::shared().videoPrompt(), std::nullopt);
        QCOMPARE(PromptHandoff::shared().imagePrompt(), QStringLiteral("a cat"));
        // The handoff object is shared between tests, so the image prompt that is still waiting is
        // removed before a later studio can take it.
        PromptHandoff::shared().setImagePrompt(std::nullopt);
    }

    void signInActionAsksForTheSettings()
    {
        auto image = studio(MediaKind::image);
        // The request shows up as the active_tab value. init() removed that key, so the value read
        // below has to come from this call.
        image->openSettings();
        QCOMPARE(UserDefaults::standard().string(QStringLiteral("active_tab")), QStringLiteral("settings"));
    }

    // --- The form's checks

    void canGenerateAndHint_data()
    {
        // An empty hint column means that no hint is expected. A prompt of only spaces, tabs and
        // line breaks counts as missing, and with no mode chosen the button is off without any
        // advice.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("can");
        QTest::addColumn<QString>("hint");
        QTest::newRow("required prompt missing") << "alpha-t2i" << " \n\t" << false << text("studio.hint.needPrompt");
        QTest::newRow("required prompt given") << "alpha-t2i" << "fox" << true << QString();
        QTest::newRow("required reference missing, prompt optional") << "alpha-edit" << "" << false << text("studio.hint.needReference");
        QTest::newRow("optional prompt left empty") << "beta-1" << "" << true << QString();
        QTest::newRow("no mode") << "" << "fox" << false << QString();
    }
    void canGenerateAndHint()
    {
        QFETCH(QString, mode);
        QFETCH(QString, prompt);
        QFETCH(bool, can);
        QFETCH(QString, hint);
        f.signIn();
        auto image = readyStudio(MediaKind::image);
        // The series is set before the mode, because changing the series picks a mode itself and
        // would overwrite the one under test. The row without a mode uses alpha.
        image->setSeriesID(mode.startsWith(u"beta") ? QStringLiteral("beta") : QStringLiteral("alpha"));
        image->setModeID(mode);
        image->setPrompt(prompt);
        QCOMPARE(image->canGenerate(), can);
        // value_or() folds a missing hint and an empty one together, so the table does not tell
        // them apart.
        QCOMPARE(image->disabledHint().value_or(QString()), hint);
    }

    // --- Runs

    void finishedRun_data()
    {
        // The record succeeds in both rows. The active tab only decides whether the finished
        // record also becomes the studio's selected item.
        QTest::addColumn<QString>("activeTab");
        QTest::addColumn<bool>("opensDetail");
        QTest::newRow("on the image studio") << "image" << true;
        QTest::newRow("on the library") << "library" << false;
    }
    void finishedRun()
    {
        QFETCH(QString, activeTab);
        QFETCH(bool, opensDetail);
        UserDefaults::standard().setString(QStringLiteral("active_tab"), activeTab);
        f.signIn();
        auto image = readyStudio(MediaKind::image);
        image->setSeriesID(QStringLiteral("alpha"));
        image->setPrompt(QStringLiteral("  a red fox \n"));
        // The catalogue allows n up to 4, and only 2 once size is 2048x2048. The 9 is entered
        // before the size, so the limit has to follow the size finally chosen, and the submit
        // below carries 2.
        image->setValue(QStringLiteral("n"), QStringLiteral("9"));
        image->setValue(QStringLiteral("size"), QStringLiteral("2048x2048"));

        // generate() creates the record and marks the studio busy before it returns. The checks up
        // to the next QTRY run without the event loop and would fail if that work were put off.
        image->generate();
        QVERIFY(image->generation()->isGenerating());
        QCOMPARE(image->progressText(), text("video.status.submittingTask"));
        GeneratedMediaRecord *record = onlyRecord();
        QVERIFY(record);
        QCOMPARE(record->prompt(), QStringLiteral("a red fox"));
        QCOMPARE(record->kindRaw(), QStringLiteral("image"));
        QCOMPARE(record->modelID(), QStringLiteral("alpha-t2i"));
        QCOMPARE(record->providerName(), QStringLiteral("DazirodAv"));
        QCOMPARE(record->generationStatusRaw(), QStringLiteral("generating"));
        QCOMPARE(record->statusDetail(), text("video.status.submittingTask"));
        QCOMPARE(record->providerKindRaw(), QStringLiteral("corvina"));
        QCOMPARE(record->credentialID(), f.credentialID);
        QVERIFY(activeMediaJobIDs().contains(record->id()));

        // The task ID appears once the service has accepted the job. Until then the record exists
        // without one.
        QTRY_COMPARE(record->taskID(), QStringLiteral("job-1"));
        // Virtual time has not moved since the start, so the elapsed time is exactly 0 and the
        // text can be compared as a whole.
        const QString elapsed = localizedFormat(QStringLiteral("studio.status.elapsed"), {qlonglong(0)});
        QTRY_COMPARE(image->progressText(), elapsed);
        QCOMPARE(record->statusDetail(), elapsed);
        QVERIFY(finishRun(*image));

        QCOMPARE(record->generationStatusRaw(), QStringLiteral("succeeded"));
        QVERIFY(!record->location().isEmpty());
        // Compared as a bool so that one line covers both rows: selected on the image tab, not
        // selected on the library tab.
        QCOMPARE(image->selectedItem() == record, opensDetail);
        QVERIFY(!image->generation()->isGenerating());
        QCOMPARE(image->progressText(), QString());
        QCOMPARE(image->generation()->errorMessage(), std::nullopt);
        QVERIFY(activeMediaJobIDs().isEmpty());

        const std::vector<json> submits = f.media().submits();
        QCOMPARE(submits.size(), size_t(1));
        // Untouched fields are sent with their defaults, including the advanced watermark. The
        // seed has neither a value nor a default, so it is left out.
        const json expected = {{"prompt", "a red fox"}, {"size", "2048x2048"}, {"n", 2}, {"guidance", 0.5}, {"watermark", false}};
        // Compares the dumped text because json equality treats 2 and 2.0 as the same, while their
        // dumps differ. Object keys are sorted, so their order does not matter.
        QCOMPARE(QString::fromStdString(submits[0]["params"].dump()), QString::fromStdString(expected.dump()));
        QVERIFY(submits[0]["params"]["n"].is_number_integer());
        QCOMPARE(submits[0]["prompt"], json("a red fox"));
        QCOMPARE(submits[0]["kind"], json("image"));
        // This mode takes no references, and the key is then absent rather than an empty list.
        QVERIFY(!submits[0].contains("refs"));
    }

    void emptyOptionalPromptNamesTheRecord()
    {
        f.signIn();
        auto image = readyStudio(MediaKind::image);
        // The default mode is already in the beta series, so the mode can be set without changing
        // the series first.
        image->setModeID(QStringLiteral("beta-1"));
        image->generate();
        GeneratedMediaRecord *record = onlyRecord();
        QVERIFY(record);
        // With no prompt the record is named after the series and the mode label, but the service
        // still receives an empty prompt and no prompt parameter.
        QCOMPARE(record->prompt(), QStringLiteral("Beta \u00B7 One"));
        QCOMPARE(record->kindRaw(), QStringLiteral("image"));
        QVERIFY(finishRun(*image));
        const json submit = f.media().submits().at(0);
        QCOMPARE(submit["prompt"], json(""));
        // The service is told the mode's group, while the record above is stored as an image.
        QCOMPARE(submit["kind"], json("upscale"));
        QCOMPARE(submit["params"], json::object());
    }

    void runsThatEndBadly_data()
    {
        QTest::addColumn<MediaKind>("kind");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("status");
        // Used only by the timeout rows; 0 marks a row whose run ends by itself. A timeout leaves
        // the record in the generating state, since the job may still finish on the service.
        QTest::addColumn<int>("limitSeconds");
        QTest::newRow("the job failed") << MediaKind::image << "failed" << "failed" << 0;
        QTest::newRow("the submit was refused") << MediaKind::image << "refused" << "failed" << 0;
        QTest::newRow("an image job times out after 300 s") << MediaKind::image << "timeout" << "generating" << 300;
        QTest::newRow("a video job times out after 900 s") << MediaKind::video << "timeout" << "generating" << 900;
    }
    void runsThatEndBadly()
    {
        QFETCH(MediaKind, kind);
        QFETCH(QString, how);
        QFETCH(QString, status);
        QFETCH(int, limitSeconds);
        f.signIn();
        auto made = readyStudio(kind);
        made->setPrompt(QStringLiteral("a fox"));
        QString expected;
        if (how == u"failed") {
            f.media().setNextJob("job-f", {MediaModule::status("failed", {}, "no credits left")});
            expected = APIError::taskFailed(QStringLiteral("no credits left")).errorDescription();
        } else if (how == u"refused") {
            f.media().refuseSubmits(FakeReply::json({{"error", "Insufficient balance"}}, 402));
            expected = APIError::httpError(402, QStringLiteral("Insufficient balance")).errorDescription();
        } else {
            // A job scripted with only this status does not complete, so the studio's own time
            // limit has to end the run.
            f.media().setNextJob("job-t", {MediaModule::status("processing")});
            expected = APIError(APIError::Case::timeout).errorDescription();
        }
        const qint64 start = f.time.nowMs();
        made->generate();
        QVERIFY(finishRun(*made));
        GeneratedMediaRecord *record = onlyRecord();
        QVERIFY(record);
        QCOMPARE(record->generationStatusRaw(), status);
        // A failed record carries the reason and no status detail. After a timeout the same kind
        // of message goes into the status detail instead, and the status stays as it was.
        if (status == u"failed") {
            QCOMPARE(record->failureReason(), expected);
            QCOMPARE(record->statusDetail(), std::nullopt);
        } else {
            QCOMPARE(record->statusDetail(), expected);
            const qint64 ran = f.time.nowMs() - start;
            // finishRun() moves the clock 3 s at a time, so the end may be noticed up to one step
            // late. For the 300 s limit the accepted range is 300,000 ms up to but not including
            // 303,000 ms.
            QVERIFY2(ran >= limitSeconds * 1000 && ran < (limitSeconds + 3) * 1000, qPrintable(QString::number(ran)));
        }
        QCOMPARE(made->generation()->errorMessage(), expected);
        QVERIFY(!made->generation()->isGenerating());
        QCOMPARE(made->progressText(), QString());
        QVERIFY(activeMediaJobIDs().isEmpty());
    }

    void stopBeforeAcceptanceFailsTheRecord()
    {
        f.signIn();
        auto image = readyStudio(MediaKind::image);
        image->setPrompt(QStringLiteral("a fox"));
        // The reply would accept the job, but it is held, so the stop arrives while the submit is
        // still unanswered.
        f.media().refuseSubmits(FakeReply::json({{"generation", {{"id", "never"}}}}).heldBy("submit"));
        image->generate();
        // Waits until the request has reached the fake. Stopping sooner would test a run that had
        // sent nothing.
        QTRY_COMPARE(f.media().submits().size(), size_t(1));
        image->stop();
        QTRY_VERIFY(!image->generation()->isGenerating());
        GeneratedMediaRecord *record = onlyRecord();
        // Without a task ID there is nothing to resume, so the record is closed as failed with the
        // stopped text. The studio shows no error, because the user asked for the stop.
        QCOMPARE(record->generationStatusRaw(), QStringLiteral("failed"));
        QCOMPARE(record->failureReason(), text("chat.stopped"));
        QCOMPARE(record->statusDetail(), std::nullopt);
        QCOMPARE(record->taskID(), std::nullopt);
        QCOMPARE(image->generation()->errorMessage(), std::nullopt);
        f.fake().core().release("submit");
    }

    void stopAfterAcceptanceLeavesItResumable()
    {
        f.signIn();
        auto image = readyStudio(MediaKind::image);
        image->setPrompt(QStringLiteral("a fox"));
        f.media().setNextJob("job-held", {MediaModule::status("processing")});
        image->generate();
        GeneratedMediaRecord *record = onlyRecord();
        // The stored task ID separates this case from a stop before acceptance: the job can be
        // picked up again later, so the record stays in the generating state.
        QTRY_COMPARE(record->taskID(), QStringLiteral("job-held"));
        image->stop();
        QTRY_VERIFY(image->generationTask()->isFinished());
        QCOMPARE(record->generationStatusRaw(), QStringLiteral("generating"));
        QCOMPARE(record->statusDetail(), text("video.status.resumable"));
        QCOMPARE(image->generation()->errorMessage(), std::nullopt);
        QVERIFY(!image->generation()->isGenerating());
        QVERIFY(activeMediaJobIDs().isEmpty());
    }

    void networkOffRefusesWithoutARecord()
    {
        f.signIn();
        auto image = readyStudio(MediaKind::image);
        image->setPrompt(QStringLiteral("a fox"));
        UserDefaults::standard().setBool(QStringLiteral("network_access"), false);
        image->generate();
        // The refusal is complete when generate() returns, before a record or a task has been
        // made. canGenerate() stays true because the form itself is in order.
        QCOMPARE(image->generation()->errorMessage(), text("chat.error.networkOff"));
        QVERIFY(!image->generation()->isGenerating());
        QVERIFY(image->canGenerate());
        QVERIFY(f.allRecords().isEmpty());
        QVERIFY(!image->generationTask());
        QCOMPARE(f.media().submits().size(), size_t(0));
    }

    void doubleClickStartsOneRun()
    {
        f.signIn();
        auto image = readyStudio(MediaKind::image);
        image->setPrompt(QStringLiteral("a fox"));
        // The second call comes while the first run is busy and is ignored, so there is one submit
        // and one record.
        image->generate();
        image->generate();
        QVERIFY(finishRun(*image));
        QCOMPARE(f.media().submits().size(), size_t(1));
        QCOMPARE(f.allRecords().size(), 1);
    }

    void recordDeletedMidRunIsNeverWrittenAgain()
    {
        f.signIn();
        auto image = readyStudio(MediaKind::image);
        image->setPrompt(QStringLiteral("a fox"));
        image->generate();
        GeneratedMediaRecord *record = onlyRecord();
        QTRY_VERIFY(record->taskID().has_value());
        // Copied now, because the record must not be read after it has been removed from the
        // context.
        const QUuid id = record->id();
        f.context->remove(record);
        QVERIFY(f.context->save());
        // The run still goes to its end and clears its busy state, progress and active ID, but it
        // must neither put the record back nor select it.
        QVERIFY(finishRun(*image));
        QVERIFY(f.allRecords().isEmpty());
        QVERIFY(!image->generation()->isGenerating());
        QCOMPARE(image->progressText(), QString());
        QVERIFY(!activeMediaJobIDs().contains(id));
        QCOMPARE(image->selectedItem(), nullptr);
    }

    // A run replaced by a newer one (the busy flag dropped while it still ran) leaves the newer
    // run's busy state and progress alone when it ends.
    void replacedRunLeavesTheNewRunBusy()
    {
        f.signIn();
        auto image = readyStudio(MediaKind::image);
        image->setPrompt(QStringLiteral("a fox"));
        f.media().setNextJob("job-a", {MediaModule::status("processing")});
        image->generate();
        QTRY_VERIFY(onlyRecord() && onlyRecord()->taskID().has_value());
        // Kept here because onlyRecord() returns null once the second run has added its own
        // record.
        GeneratedMediaRecord *first = onlyRecord();
        // A copy of the handle, since generationTask() refers to the new run after the next
        // generate().
        const TaskHandle firstRun = *image->generationTask();
        // Without this the second generate() would be ignored, as a busy studio starts no other
        // run.
        image->generation()->setGenerating(false); // as the screen does when an upload fails

        f.media().setNextJob("job-b", {MediaModule::status("processing")});
        image->generate();
        // The clock has not been moved, so the first run ends because the new one replaced it, not
        // through its time limit. Its accepted job stays resumable.
        QTRY_VERIFY(firstRun.isFinished());
        QVERIFY(image->generation()->isGenerating());
        QVERIFY(!image->progressText().isEmpty());
        QCOMPARE(first->generationStatusRaw(), QStringLiteral("generating"));
        QCOMPARE(first->statusDetail(), text("video.status.resumable"));
        QVERIFY(!activeMediaJobIDs().contains(first->id()));
        // The remaining active ID belongs to the second run.
        QCOMPARE(activeMediaJobIDs().size(), 1);

        image->stop();
        QTRY_VERIFY(image->generationTask()->isFinished());
        QVERIFY(!image->generation()->isGenerating());
        QCOMPARE(image->progressText(), QString());
    }

    // --- The video reminder

    void reminderWhileAway_data()
    {
        // The reminder is due after 180 s away, so 179 and 180 sit on either side of that limit.
        // The image row uses 250 s, which is past it but still inside the 300 s an image job may
        // take.
        QTest::addColumn<MediaKind>("kind");
        QTest::addColumn<int>("awaySeconds");
        QTest::addColumn<int>("notifications");
        QTest::newRow("video, back within 180 s") << MediaKind::video << 179 << 0;
        QTest::newRow("video, away 180 s and more") << MediaKind::video << 180 << 1;
        QTest::newRow("an image run never reminds") << MediaKind::image << 250 << 0;
    }
    void reminderWhileAway()
    {
        QFETCH(MediaKind, kind);
        QFETCH(int, awaySeconds);
        QFETCH(int, notifications);
        f.signIn();
        auto made = readyStudio(kind);
        made->setPrompt(QStringLiteral("a fox"));
        f.media().setNextJob("job-long", {MediaModule::status("processing")});
        made->generate();
        QTRY_VERIFY(onlyRecord()->taskID().has_value());
        made->applicationStateChanged(Qt::ApplicationInactive);
        // Going from inactive to hidden is one absence. It must neither withdraw the reminder nor
        // add a second one.
        made->applicationStateChanged(Qt::ApplicationHidden); // still away: the wait goes on
        QCOMPARE(made->hasPendingVideoReminder(), kind == MediaKind::video);
        f.time.advance(std::chrono::seconds(awaySeconds));
        QTRY_COMPARE(int(notifier.shown.size()), notifications);
        made->applicationStateChanged(Qt::ApplicationActive);
        QVERIFY(!made->hasPendingVideoReminder());
        // Moves well past the limit again, 179 + 200 = 379 s in the first row. A reminder that had
        // survived the return, or a repeated one, would appear now.
        f.time.advance(200s);
        QCoreApplication::processEvents();
        QCOMPARE(int(notifier.shown.size()), notifications);
        if (notifications)
            QCOMPARE(notifier.shown.first(), std::make_pair(text("video.notify.title"), text("video.notify.body")));
        // Ends the run, whose job would otherwise stay in processing, before the studio is
        // destroyed.
        made->stop();
        QTRY_VERIFY(made->generationTask()->isFinished());
    }

    void endOfRunWithdrawsTheReminder()
    {
        f.signIn();
        auto video = readyStudio(MediaKind::video);
        video->setPrompt(QStringLiteral("a fox"));
        f.media().setNextJob("job-long", {MediaModule::status("processing")});
        video->generate();
        QTRY_VERIFY(onlyRecord()->taskID().has_value());
        video->applicationStateChanged(Qt::ApplicationInactive);
        QVERIFY(video->hasPendingVideoReminder());
        video->stop();
        QTRY_VERIFY(video->generationTask()->isFinished());
        QVERIFY(!video->hasPendingVideoReminder());
        // More than twice the 180 s wait, so a reminder that had outlived its run would have been
        // shown by the check below.
        f.time.advance(400s);
        QCoreApplication::processEvents();
        QVERIFY(notifier.shown.isEmpty());
        // Leaving while idle schedules nothing.
        video->applicationStateChanged(Qt::ApplicationActive);
        video->applicationStateChanged(Qt::ApplicationInactive);
        QVERIFY(!video->hasPendingVideoReminder());
    }
};

// The test class is declared with Q_OBJECT in a .cpp, so its moc file has to be included after the
// full class definition.
HALVERN_TEST(StudioViewModelTest)
#include "StudioViewModelTest.moc"
