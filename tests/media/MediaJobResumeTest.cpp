/*
 * Seeds a store in memory with job records, runs the resume pass over it and checks which records
 * it fails at once, which it leaves alone and which it gives to a follower that asks the service
 * fake about the job. Followers sleep on the fixture's virtual time, so they get no further until
 * a test advances it. A test scripts the fake's replies, adds the record and saves the key before
 * the pass; without a key the job is asked about with an empty one. The set of active job ids
 * links pass and followers: a record in it is skipped, and its id leaves the set when its follower
 * ends.
 */
#include "MediaJobFixture.h"
#include "TestRegistry.h"

#include "media/jobs/GenerationJobRunner.h"
#include "media/jobs/MediaJobResume.h"
#include "model/media/MediaFolder.h"
#include "platform/i18n/Localization.h"

#include <QFileInfo>

using namespace halvern;
using namespace halvern::fakes;
using namespace halvern::test;
using namespace std::chrono_literals;
using Case = APIError::Case;

// The pass over unfinished records of a seeded store, and the followers it starts.
class MediaJobResumeTest : public QObject {
    Q_OBJECT

    MediaJobFixture f;

    // Moves virtual time until every follower has ended.
    void runFollowersToTheEnd()
    {
        // The same condition is given to the wait, so that a follower that ends without sleeping
        // again is noticed at once and not waited for until the time limit. Time moves 30 s a
        // turn, whatever the follower's own wait is.
        const auto ended = [] { return MediaJobFollowers::running().isEmpty(); };
        while (!ended())
            QVERIFY(f.advanceWhenAsleep(30s, ended));
    }

private slots:
    void initTestCase() { f.start(); }
    // The job clock, the catalogue cache and the keychain were given pointers to members of the
    // fixture; they have to be taken back before the fixture is destroyed.
    void cleanupTestCase() { f.stop(); }
    // Runs before each data row too, which is why "job-1" can be used again and again: the fake,
    // the store and the active ids start empty.
    void init() { f.reset(); }

    // One pass over a record of each sort, so that the decisions are checked side by side and a
    // follower started for the wrong record would show in the counts.
    void passSortsEveryUnfinishedRecord()
    {
        f.media().addJob("job-h", {});
        GeneratedMediaRecord *noJob = f.jobRecord(MediaKind::image, std::nullopt);
        // In the store this record looks just like the one above: generating, without a job id.
        // Only its entry among the active ids tells an upload still under way from one that was
        // interrupted.
        GeneratedMediaRecord *uploading = f.jobRecord(MediaKind::image, std::nullopt);
        GeneratedMediaRecord *noKind = f.jobRecord(MediaKind::video, QStringLiteral("job-x"), std::nullopt);
        // The provider kind is compared by case: "Corvina" is not "corvina" and is treated like a
        // provider that is gone.
        GeneratedMediaRecord *otherCase = f.jobRecord(MediaKind::video, QStringLiteral("job-y"), QStringLiteral("Corvina"));
        GeneratedMediaRecord *otherKind = f.jobRecord(MediaKind::video, QStringLiteral("job-z"), QStringLiteral("openai"));
        GeneratedMediaRecord *succeeded = f.jobRecord(MediaKind::image, std::nullopt, std::nullopt, QStringLiteral("succeeded"));
        GeneratedMediaRecord *failed = f.jobRecord(MediaKind::image, QStringLiteral("job-f"), QStringLiteral("corvina"), QStringLiteral("failed"));
        // A missing status is not an unfinished one, so the pass leaves this record as it is
        // although it has no job id.
        GeneratedMediaRecord *noStatus = f.jobRecord(MediaKind::image, std::nullopt, std::nullopt, std::nullopt);
        GeneratedMediaRecord *followed = f.jobRecord(MediaKind::image, QStringLiteral("job-a"));
        GeneratedMediaRecord *resumed = f.jobRecord(MediaKind::image, QStringLiteral("job-h"));
        KeychainStore::save(f.key, f.credentialID);
        // Has to come before the pass, which would otherwise fail the first of these records and
        // start a follower for the second.
        activeMediaJobIDs() << uploading->id() << followed->id();

        resumeMediaJobs(f.context);
        QVERIFY(!f.context->hasChanges()); // saved

        // A QCOMPARE that fails in here leaves the lambda and not the test, but the test still
        // counts as failed.
        const auto expectFailed = [](GeneratedMediaRecord *record, const char *key) {
            QCOMPARE(record->generationStatusRaw(), QStringLiteral("failed"));
            QCOMPARE(record->statusDetail(), std::nullopt);
            QCOMPARE(record->failureReason(), localized(QString::fromLatin1(key)));
        };
        expectFailed(noJob, "media.error.interrupted");
        expectFailed(noKind, "media.error.providerRemoved");
        expectFailed(otherCase, "media.error.providerRemoved");
        expectFailed(otherKind, "media.error.providerRemoved");
        for (GeneratedMediaRecord *untouched : {uploading, followed})
            QCOMPARE(untouched->generationStatusRaw(), QStringLiteral("generating"));
        QCOMPARE(succeeded->generationStatusRaw(), QStringLiteral("succeeded"));
        QCOMPARE(failed->failureReason(), std::nullopt);
        QCOMPARE(noStatus->generationStatusRaw(), std::nullopt);

        // The resumed job is followed by one run of its own, without progress texts.
        QVERIFY(activeMediaJobIDs().contains(resumed->id()));
        QCOMPARE(MediaJobFollowers::running().size(), 1);
        // A sleeping follower has had its first answer, so a progress text would be on the record
        // by now.
        QVERIFY(QTest::qWaitFor([&] { return f.time.pendingSleepers() > 0; }));
        QCOMPARE(resumed->statusDetail(), std::nullopt);
        runFollowersToTheEnd();
        QCOMPARE(resumed->generationStatusRaw(), QStringLiteral("succeeded"));
        QVERIFY(QFileInfo::exists(mediaDirectory() + QLatin1Char('/') + resumed->location()));
        QVERIFY(!activeMediaJobIDs().contains(resumed->id()));
        QVERIFY(!f.context->hasChanges());
        QCOMPARE(f.recordFetches("job-a"), size_t(0));
        // One request before the sleep and one after it. The count covers the route for any id, so
        // it also shows that no other record was asked about.
        QCOMPARE(f.fake().core().count("GET", "workspace/api/generate/record/{id*}"), size_t(2));
    }

    // The first pass puts the record's id among the active ones, and the next two skip it for that
    // reason: one follower, one sleep, one request.
    void passesInARowStartOneFollower()
    {
        f.media().addJob("job-1", {MediaModule::status("processing")});
        GeneratedMediaRecord *record = f.jobRecord(MediaKind::video, QStringLiteral("job-1"));
        KeychainStore::save(f.key, f.credentialID);
        resumeMediaJobs(f.context);
        QVERIFY(QTest::qWaitFor([&] { return f.time.pendingSleepers() > 0; }));
        resumeMediaJobs(f.context);
        resumeMediaJobs(f.context);
        QCOMPARE(MediaJobFollowers::running().size(), 1);
        QCOMPARE(f.time.pendingSleepers(), 1);
        QCOMPARE(f.recordFetches("job-1"), size_t(1));

        // Stopped, the record stays "generating" and the next pass takes it up again.
        MediaJobFollowers::cancelAll();
        // Cancelling takes effect through the event loop. The id has to be gone from the active
        // set before the next pass, or the record would be skipped.
        QTRY_VERIFY(MediaJobFollowers::running().isEmpty());
        QVERIFY(!activeMediaJobIDs().contains(record->id()));
        QCOMPARE(record->generationStatusRaw(), QStringLiteral("generating"));
        resumeMediaJobs(f.context);
        QTRY_COMPARE(f.recordFetches("job-1"), size_t(2));
    }

    // A definite answer about the job ends it as failed, with a reason. Server errors and the time
    // limit say nothing about the job itself, so the record stays "generating" with the trouble as
    // its detail, and a later pass can take it up again.
    void outcomesOfResumedJobs_data()
    {
        QTest::addColumn<int>("script"); // see below
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("detail");  // empty: none
        QTest::addColumn<QString>("reason");  // empty: none
        const QString notFound = APIError::httpError(404, QStringLiteral("generation not found")).errorDescription();
        QTest::newRow("unknown job (404)") << 0 << "failed" << "" << notFound;
        QTest::newRow("failed with a reason") << 1 << "failed" << "" << "unsafe prompt";
        QTest::newRow("completed without results") << 2 << "failed" << ""
                                                   << APIError(Case::noGeneratedMedia).errorDescription();
        QTest::newRow("eight server errors") << 3 << "generating"
                                             << APIError::httpError(503, QStringLiteral("busy")).errorDescription() << "";
        QTest::newRow("past 1800 s") << 4 << "generating" << APIError(Case::timeout).errorDescription() << "";
    }
    void outcomesOfResumedJobs()
    {
        QFETCH(int, script);
        QFETCH(QString, status);
        QFETCH(QString, detail);
        QFETCH(QString, reason);
        // Script 0 adds no job, which makes the id unknown to the fake. The last scripted reply is
        // repeated, so one 503 is enough for eight errors and one "processing" lasts until the
        // time limit.
        switch (script) {
        case 0: break;
        case 1: f.media().addJob("job-1", {MediaModule::status("failed", {}, "unsafe prompt")}); break;
        case 2: f.media().addJob("job-1", {MediaModule::status("completed", {})}); break;
        case 3: f.media().addJob("job-1", {FakeReply::json({{"error", "busy"}}, 503)}); break;
        case 4: f.media().addJob("job-1", {MediaModule::status("processing")}); break;
        }
        GeneratedMediaRecord *record = f.jobRecord(MediaKind::image, QStringLiteral("job-1"));
        KeychainStore::save(f.key, f.credentialID);
        resumeMediaJobs(f.context);
        const qint64 start = f.time.nowMs();
        runFollowersToTheEnd();
        // Time moves in steps of 30 s, so the limit is met exactly after 60 of them: 60 × 30 s =
        // 1800 s.
        if (script == 4)
            QCOMPARE(f.time.nowMs() - start, qint64(1800'000));
        QCOMPARE(record->generationStatusRaw(), status);
        // An empty column means that the field must be nullopt; an empty string on the record
        // would not pass.
        QCOMPARE(record->statusDetail(), detail.isEmpty() ? std::nullopt : std::optional<QString>(detail));
        QCOMPARE(record->failureReason(), reason.isEmpty() ? std::nullopt : std::optional<QString>(reason));
        QVERIFY(!f.context->hasChanges());
    }

    // A record whose key is gone is asked about with an empty key: eight refusals without any
    // traffic, and the record waits for the next pass with the missing-key text.
    void emptyKeyKeepsTheRecordGenerating()
    {
        f.media().addJob("job-1", {MediaModule::status("completed", {})});
        GeneratedMediaRecord *record = f.jobRecord(MediaKind::image, QStringLiteral("job-1"));
        resumeMediaJobs(f.context);
        const qint64 start = f.time.nowMs();
        // Seven waits lie between eight attempts. They double from 3 s and stop growing at 30 s: 3
        // + 6 + 12 + 24 + 30 + 30 + 30 = 135 s. Each step equals the wait it ends, so the total
        // shows the follower's real schedule.
        for (const std::chrono::seconds wait : {3s, 6s, 12s, 24s, 30s, 30s, 30s})
            QVERIFY(f.advanceWhenAsleep(wait));
        QTRY_VERIFY(MediaJobFollowers::running().isEmpty());
        QCOMPARE(f.time.nowMs() - start, qint64(135'000));
        // The fake would have answered "completed", so the zero shows that the refusal comes
        // before a request is sent.
        QCOMPARE(f.fake().core().count("GET", "workspace/api/generate/record/{id*}"), size_t(0));
        QCOMPARE(record->generationStatusRaw(), QStringLiteral("generating"));
        QCOMPARE(record->statusDetail(), APIError(Case::missingAPIKey).errorDescription());
        QVERIFY(!activeMediaJobIDs().contains(record->id()));
    }

    // The record is removed while its follower sleeps between the two replies. The late "failed"
    // must neither reach the removed record nor bring it back into the store, and must leave
    // nothing unsaved.
    void deletedWhileFollowedIsNotWritten()
    {
        f.media().addJob("job-1", {MediaModule::status("processing"), MediaModule::status("failed", {}, "late")});
        GeneratedMediaRecord *record = f.jobRecord(MediaKind::image, QStringLiteral("job-1"));
        KeychainStore::save(f.key, f.credentialID);
        resumeMediaJobs(f.context);
        QVERIFY(QTest::qWaitFor([&] { return f.time.pendingSleepers() > 0; }));
        f.context->remove(record);
        QVERIFY(f.context->save());
        runFollowersToTheEnd();
        QCOMPARE(record->failureReason(), std::nullopt);
        QVERIFY(f.allRecords().isEmpty());
        QVERIFY(!f.context->hasChanges());
    }

    // The pass saves the context even when it has no record to settle, so an unrelated pending
    // change, here a provider's new name, is saved with it.
    void nothingUnfinishedOnlySaves()
    {
        f.signIn();
        ProviderRecord *provider = f.context->fetch<ProviderRecord>().first();
        provider->setName(QStringLiteral("Renamed"));
        // Makes sure that there is something to save; without it the check after the pass would
        // prove nothing.
        QVERIFY(f.context->hasChanges());
        resumeMediaJobs(f.context);
        QVERIFY(!f.context->hasChanges());
        QVERIFY(MediaJobFollowers::running().isEmpty());
    }
};

HALVERN_TEST(MediaJobResumeTest)

#include "MediaJobResumeTest.moc"
