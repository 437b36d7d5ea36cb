/*
 * Follows one generation job at a time through pollGenerationJob against a fake service whose
 * replies are scripted in order. The clock is virtual: the loop sleeps on it and the test moves
 * it, so minutes pass at once and waits can be checked to the millisecond. Requests still take
 * real time, so a test waits for the loop to fall asleep before it advances the clock. A second
 * group plants files as a killed run leaves them, runs the launch pass and compares folder
 * listings. The fixture f is shared and reset before each test, and a test that leaves virtual
 * time has to restore it.
 */
#include "MediaJobFixture.h"
#include "MediaSamples.h"
#include "TestRegistry.h"

#include "media/jobs/GenerationJobRunner.h"
#include "media/jobs/MediaJobResume.h"
#include "media/jobs/PartialFileSweep.h"
#include "media/jobs/PendingMediaFile.h"
#include "model/media/MediaFolder.h"
#include "model/media/PhotoLibrary.h"
#include "platform/i18n/Localization.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>
#include <QRegularExpression>

using namespace halvern;
using namespace halvern::fakes;
using namespace halvern::test;
using namespace std::chrono_literals;
using json = nlohmann::json;
using Case = APIError::Case;

namespace {
// The text "busy" comes back in APIError::httpError, where the tests compare it along with the
// status.
FakeReply failure(int status)
{
    return FakeReply::json({{"error", "busy"}}, status);
}
// Taken from the localisation table, so the expected text fits whatever language the tests run in.
QString elapsedText(qlonglong seconds)
{
    return localizedFormat(QStringLiteral("studio.status.elapsed"), {seconds});
}
} // namespace

// Following one job in virtual time: the waits between requests, the limits, the exact states,
// and how results become records and files.
class GenerationJobRunnerTest : public QObject {
    Q_OBJECT

    MediaJobFixture f;

    // Hidden names are included because pending and partial files begin with a dot. The list comes
    // sorted, so an expected list that had a name appended must be sorted before it is compared.
    static QStringList mediaFolderEntries()
    {
        return QDir(mediaDirectory()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // Upper case matters: the sweep tests use the lower-case form as a name that is not ours.
    static QString newName() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

    // A file in the media folder (or `folder`) as an earlier run of the app left it.
    static void leaveFromEarlierRun(const QString &name, const QString &folder = mediaDirectory())
    {
        // A failed QVERIFY in a helper returns from the helper alone; the test is marked as
        // failed, but its body runs on.
        QVERIFY(QDir().mkpath(folder));
        QFile file(QDir(folder).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(MediaModule::pngBytes()));
        // Closed first so that no buffered write can set a newer time afterwards. The second open
        // uses ReadWrite because WriteOnly would empty the file.
        file.close();
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    }

    // Another process (flock from util-linux) holding the lock of the named file of the media
    // folder (or `folder`) until its input closes.
    static void holdLock(QProcess &holder, const QString &name, const QString &folder = mediaDirectory())
    {
        // flock takes the lock and then runs the shell, so the word "held" proves that the lock is
        // taken. cat then replaces the shell and waits on its input; closing the write channel
        // ends it, and flock with it, which frees the lock.
        holder.start(QStringLiteral("flock"), {QStringLiteral("--nonblock"), QDir(folder).filePath(name),
                                               QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("echo held; exec cat")});
        QVERIFY(holder.waitForStarted(10000));
        // Output can come in pieces, so it is collected. The wait also ends when the process is
        // gone, so a refused lock fails the check below at once and not after 10 seconds.
        QByteArray said;
        QVERIFY(QTest::qWaitFor([&] {
            said += holder.readAllStandardOutput();
            return said.contains("held") || holder.state() != QProcess::Running;
        }, 10000));
        QCOMPARE(holder.state(), QProcess::Running);
    }

    // The pass at launch as a new launch runs it, its sweeps ended.
    void launchAgain()
    {
        // The tests share one process, so what it remembers of earlier sweeps has to be forgotten
        // before the pass. The wait comes last because callers compare the folder right after this
        // returns.
        halvern::detail::forgetPendingSweeps();
        halvern::detail::forgetPartialFileSweeps();
        resumeMediaJobs(f.context);
        halvern::detail::waitForPartialFileSweeps();
    }

    static QString folderOf(const QString &which)
    {
        if (which == QLatin1String("pictures"))
            return photoLibraryFolder(MediaKind::image);
        if (which == QLatin1String("videos"))
            return photoLibraryFolder(MediaKind::video);
        // Any other name, "media" among them, means the app's own media folder.
        return mediaDirectory();
    }

    // Starts the loop and hands back a handle that can be asked for done(), value() and outcome()
    // while the test moves the clock. A test that wants to stop the job passes a token and keeps
    // its own copy.
    Started<QList<GeneratedMediaRecord *>> follow(GeneratedMediaRecord *record, const QString &job, double limit,
                                                  MediaStatusHandler onStatus = {}, CancelToken token = {})
    {
        return Started<QList<GeneratedMediaRecord *>>(
            pollGenerationJob(record, job, f.key, f.context, limit, std::move(onStatus), token));
    }

    // Checks that the loop's next wait lasts exactly `wait`: asleep just before, awake at it.
    void expectWait(std::chrono::milliseconds wait)
    {
        // Waits in real time, as the request before the sleep takes some. For a wait of 3 s the
        // clock then moves 2999 ms, where one sleeper must remain, and 1 ms more, where none may.
        // Anything else asleep on the same clock would upset both counts.
        QVERIFY(QTest::qWaitFor([&] { return f.time.pendingSleepers() > 0; }, 10000));
        f.time.advance(wait - 1ms);
        QCOMPARE(f.time.pendingSleepers(), 1);
        f.time.advance(1ms);
        QCOMPARE(f.time.pendingSleepers(), 0);
    }

private slots:
    void initTestCase() { f.start(); }
    void cleanupTestCase() { f.stop(); }
    void init() { f.reset(); }

    void retriesBackOffThenGiveUp_data()
    {
        QTest::addColumn<int>("failures");
        QTest::newRow("seven failures, then the job completes") << 7;
        QTest::newRow("the eighth failure in a row ends the job") << 8;
    }
    void retriesBackOffThenGiveUp()
    {
        QFETCH(int, failures);
        f.media().setFile("r/a.png", MediaModule::file(MediaModule::pngBytes(), "image/png"));
        // With 7 failures the final "completed" is the eighth reply and is reached. With 8
        // failures it is the ninth and is not fetched.
        std::vector<FakeReply> script(size_t(failures), failure(503));
        script.push_back(MediaModule::status("completed", {"/files/r/a.png"}));
        f.media().addJob("job-1", script);
        GeneratedMediaRecord *record = f.jobRecord(MediaKind::image, QStringLiteral("job-1"));
        auto run = follow(record, "job-1", imageJobTimeLimit);

        // The wait doubles from 3 s and is capped at 30 s, where the next doubling would give 48.
        // Both rows share these seven waits, since the eighth failure ends the job without
        // another.
        const std::vector<std::chrono::milliseconds> waits{3s, 6s, 12s, 24s, 30s, 30s, 30s};
        for (size_t i = 0; i < waits.size(); ++i) {
            // Ahead of wait i the job has been asked i + 1 times, because one request comes before
            // the first wait.
            QTRY_COMPARE(f.recordFetches("job-1"), i + 1);
            expectWait(waits[i]);
        }
        QTRY_VERIFY(run.done());
        QCOMPARE(f.recordFetches("job-1"), size_t(8));
        if (failures == 7) {
            QCOMPARE(run.value().size(), 1);
            QCOMPARE(record->generationStatusRaw(), QStringLiteral("succeeded"));
        } else {
            QCOMPARE(run.outcome().apiError, APIError::httpError(503, QStringLiteral("busy")));
        }
        // Nothing may stay asleep on the clock after the end, whether the job gave a result or an
        // error.
        QCOMPARE(f.time.pendingSleepers(), 0);
    }

    void oneAnswerStartsTheCountAgain()
    {
        // The 503 is followed by 3 s and the 500 by 6 s. "processing" resets the count and is
        // followed by the usual 3 s, so the 429 is a first failure again and gives 3 s instead of
        // 12.
        f.media().addJob("job-1", {failure(503), failure(500), MediaModule::status("processing"), failure(429),
                                   MediaModule::status("completed", {})});
        GeneratedMediaRecord *record = f.jobRecord(MediaKind::image, QStringLiteral("job-1"));
        auto run = follow(record, "job-1", imageJobTimeLimit);
        for (const std::chrono::milliseconds wait : {3000ms, 6000ms, 3000ms, 3000ms})
            expectWait(wait);
        QTRY_VERIFY(run.done());
        QCOMPARE(run.outcome().apiError, APIError(Case::noGeneratedMedia));
    }

    void clientErrorsEndAtOnce_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("retried");
        QTest::newRow("400") << 400 << false;
        QTest::newRow("401") << 401 << false;
        QTest::newRow("403") << 403 << false;
        QTest::newRow("404") << 404 << false;
        QTest::newRow("499") << 499 << false;
        // 408 (request timeout) and 429 (too many requests) are the two client errors in this
        // table that are treated as passing.
        QTest::newRow("408") << 408 << true;
        QTest::newRow("429") << 429 << true;
        QTest::newRow("500") << 500 << true;
        QTest::newRow("503") << 503 << true;
    }
    void clientErrorsEndAtOnce()
    {
        QFETCH(int, status);
        QFETCH(bool, retried);
        // The second reply shows whether the loop asked again: a retried status ends with "gone"
        // from the job itself, any other with its own status and "busy".
        f.media().addJob("job-1", {failure(status), MediaModule::status("failed", {}, "gone")});
        GeneratedMediaRecord *record = f.jobRecord(MediaKind::image, QStringLiteral("job-1"));
        auto run = follow(record, "job-1", imageJobTimeLimit);
        if (retried) {
            expectWait(3s);
            QTRY_VERIFY(run.done());
            QCOMPARE(run.outcome().apiError, APIError::taskFailed(QStringLiteral("gone")));
        } else {
            QTRY_VERIFY(run.done());
            QCOMPARE(run.outcome().apiError, APIError::httpError(status, QStringLiteral("busy")));
            QCOMPARE(f.recordFetches("job-1"), size_t(1));
        }
    }

    void timeLimits_data()
    {
        QTest::addColumn<double>("limit");
        QTest::newRow("agent image job") << imageJobTimeLimit;
        QTest::newRow("agent video job") << videoJobTimeLimit;
        QTest::newRow("resumed job") << resumedJobTimeLimit;
    }
    void timeLimits()
    {
        QFETCH(double, limit);
        // One scripted reply is enough, as the fake goes on giving the last one.
        f.media().addJob("job-1", {MediaModule::status("processing")});
        GeneratedMediaRecord *record = f.jobRecord(MediaKind::video, QStringLiteral("job-1"));
        QStringList texts;
        auto run = follow(record, "job-1", limit, [&](const QString &text) { texts << text; });
        const qint64 start = f.time.nowMs();
        // The second argument ends the wait for a sleeper when the job is over, since the final
        // answer leads to no further sleep.
        while (!run.done())
            QVERIFY(f.advanceWhenAsleep(3s, [&] { return run.done(); }));
        QCOMPARE(run.outcome().apiError, APIError(Case::timeout));
        QCOMPARE(f.time.nowMs() - start, qint64(limit * 1000));
        // Requests go out at 0 s, 3 s and so on up to the limit itself. With the image limit of
        // 300 s that makes 101.
        QCOMPARE(f.recordFetches("job-1"), size_t(limit / 3 + 1));
        // For 300 s these are 100 texts, from 0 s to 297 s; the answer at 300 s ends the job and
        // reports none.
        QCOMPARE(texts.size(), qsizetype(limit / 3));
        QCOMPARE(texts.first(), elapsedText(0));
        QCOMPARE(texts.last(), elapsedText(qlonglong(limit) - 3));
    }

    // The limit is tested only after an answer that says the job still runs.
    void retriesDoNotTestTheLimit()
    {
        f.media().setFile("r/a.png", MediaModule::file(MediaModule::pngBytes(), "image/png"));
        f.media().addJob("job-1", {MediaModule::status("processing"), failure(503), failure(503), failure(503),
                                   MediaModule::status("completed", {"/files/r/a.png"})});
        GeneratedMediaRecord *record = f.jobRecord(MediaKind::image, QStringLiteral("job-1"));
        // Answers come at 0, 3, 6, 12 and 24 s against a limit of 10 s. The one at 12 s is a
        // failure and the one at 24 s a result, so neither ends the job with a timeout, as a
        // "processing" there would.
        auto run = follow(record, "job-1", 10);
        for (const std::chrono::milliseconds wait : {3000ms, 3000ms, 6000ms, 12000ms}) // 24 s in all
            expectWait(wait);
        QTRY_VERIFY(run.done());
        QCOMPARE(run.value(), QList<GeneratedMediaRecord *>{record});
    }

    // A step of the wall clock neither ends a job early nor lets it run longer.
    void wallClockStepsDoNotCount()
    {
        f.media().addJob("job-1", {MediaModule::status("processing")});
        GeneratedMediaRecord *record = f.jobRecord(MediaKind::image, QStringLiteral("job-1"));
        // This handler writes the progress text into the record, where statusDetail() is read
        // below.
        auto run = follow(record, "job-1", imageJobTimeLimit, recordStatusHandler(record));
        for (int i = 0; i < 10; ++i)
            QVERIFY(f.advanceWhenAsleep(3s));
        // 30 s have passed for the job by now. After one more wait its text must say 33 s and not
        // two hours.
        f.wall.step(std::chrono::hours(2));
        QVERIFY(f.advanceWhenAsleep(3s));
        QTRY_COMPARE(record->statusDetail(), elapsedText(33));
        // The wall clock now stands three hours behind its unstepped time, so a limit measured on
        // it would be reached far too late.
        f.wall.step(-std::chrono::hours(5));
        while (!run.done())
            QVERIFY(f.advanceWhenAsleep(3s, [&] { return run.done(); }));
        QCOMPARE(run.outcome().apiError, APIError(Case::timeout));
        // The same count as without any step: a request every 3 s from 0 s to 300 s.
        QCOMPARE(f.recordFetches("job-1"), size_t(101));
    }

    void endedStatesAreExact_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("error"); // "-": none given
        QTest::addColumn<QString>("failure"); // empty: still running
        // A placeholder for the localised text, which the test looks up itself.
        const QString generic = QStringLiteral("<generic>");
        QTest::newRow("failed with a reason") << "failed" << "nsfw" << "nsfw";
        QTest::newRow("failed without") << "failed" << "-" << generic;
        QTest::newRow("failed with an empty reason") << "failed" << "" << generic;
        QTest::newRow("cancelled") << "cancelled" << "-" << generic;
        QTest::newRow("canceled") << "canceled" << "stopped" << "stopped";
        QTest::newRow("expired") << "expired" << "-" << generic;
        // States are compared with their case: in another spelling even a failure with a reason
        // leaves the job running, as an empty state does.
        QTest::newRow("Failed") << "Failed" << "x" << "";
        QTest::newRow("COMPLETED") << "COMPLETED" << "-" << "";
        QTest::newRow("queued") << "queued" << "-" << "";
        QTest::newRow("empty") << "" << "-" << "";
    }
    void endedStatesAreExact()
    {
        QFETCH(QString, status);
        QFETCH(QString, error);
        QFETCH(QString, failure);
        // "-" becomes no error at all, while an empty text stays an empty reason; for a failed job
        // both lead to the generic text.
        f.media().addJob("job-1", {MediaModule::status(status.toStdString(), {},
                                                       error == u"-" ? std::nullopt
                                                                     : std::optional<std::string>(error.toStdString()))});
        GeneratedMediaRecord *record = f.jobRecord(MediaKind::image, QStringLiteral("job-1"));
        CancelToken token;
        auto run = follow(record, "job-1", imageJobTimeLimit, {}, token);
        // A running job shows itself by going to sleep again after an answer, here twice. It would
        // go on to its time limit, so the token ends it, and that must work while the clock stands
        // still.
        if (failure.isEmpty()) {
            QVERIFY(f.advanceWhenAsleep(3s));
            QVERIFY(f.advanceWhenAsleep(3s));
            QVERIFY(!run.done());
            token.cancel();
            QTRY_VERIFY(run.done());
            QVERIFY(run.outcome().cancelled);
            return;
        }
        QTRY_VERIFY(run.done());
        const QString expected = failure == u"<generic>" ? localized(QStringLiteral("media.status.failed")) : failure;
        QCOMPARE(run.outcome().apiError, APIError::taskFailed(expected));
        QCOMPARE(record->generationStatusRaw(), QStringLiteral("generating")); // the caller decides
    }

    void resultsBecomeRecordsAndFiles_data()
    {
        QTest::addColumn<int>("kind");
        // The files are PNG in both rows: the kind of each record comes from the job's record, the
        // file's extension from its content.
        QTest::newRow("image") << int(MediaKind::image);
        QTest::newRow("video") << int(MediaKind::video);
    }
    void resultsBecomeRecordsAndFiles()
    {
        QFETCH(int, kind);
        const QString base = f.fake().baseUrl();
        f.media().setFile("r/a.png", MediaModule::file(MediaModule::pngBytes(), "image/png"));
        f.media().setFile("r/b", MediaModule::file(MediaModule::pngBytes(), "image/png"));
        // Four results for four cases: a file, a path with nothing behind it, an address that is
        // no web address, and a relative path.
        f.media().addJob("job-1", {MediaModule::status("completed", {"/files/r/a.png", "/files/r/missing.png",
                                                                     "ftp://cdn.example/c.png", "files/r/b"})});
        GeneratedMediaRecord *record = f.jobRecord(MediaKind(kind), QStringLiteral("job-1"));
        int statusCalls = 0;
        auto run = follow(record, "job-1", imageJobTimeLimit, [&](const QString &) { ++statusCalls; });
        QTRY_VERIFY(run.done());
        const QList<GeneratedMediaRecord *> saved = run.value();
        QCOMPARE(statusCalls, 0); // completed at the first answer: no progress text

        // The order follows the results with the refused one left out: a.png, missing.png, r/b.
        // The first fills the record given to the loop and the others get records of their own,
        // which makes four with the refused one.
        QCOMPARE(saved.size(), 3);
        QCOMPARE(saved[0], record);
        const QList<GeneratedMediaRecord *> all = f.allRecords();
        QCOMPARE(all.size(), 4);
        const QRegularExpression fileName(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.png$"));
        for (GeneratedMediaRecord *each : all) {
            QCOMPARE(each->kindRaw(), kind == int(MediaKind::video) ? QStringLiteral("video") : QStringLiteral("image"));
            QCOMPARE(each->prompt(), QStringLiteral("a red fox"));
            QCOMPARE(each->modelID(), QStringLiteral("pix-2-t2i"));
            QCOMPARE(each->providerName(), QStringLiteral("DazirodAv"));
            QCOMPARE(each->statusDetail(), std::nullopt);
            // The new records share the prompt, model and provider name but not the job's id or
            // credential, so one job stays tied to one record.
            if (each != record) {
                QCOMPARE(each->taskID(), std::nullopt);
                QCOMPARE(each->credentialID(), std::nullopt);
                QCOMPARE(each->providerKindRaw(), std::nullopt);
                QVERIFY(each->id() != record->id());
            }
        }
        // The first and last results were downloaded into the media folder under new names.
        for (GeneratedMediaRecord *each : {saved[0], saved[2]}) {
            QVERIFY2(fileName.match(each->location()).hasMatch(), qPrintable(each->location()));
            QVERIFY(QFileInfo::exists(mediaDirectory() + QLatin1Char('/') + each->location()));
            QCOMPARE(each->generationStatusRaw(), QStringLiteral("succeeded"));
            QCOMPARE(each->failureReason(), std::nullopt);
        }
        // A download that failed keeps the remote file.
        QCOMPARE(saved[1]->location(), base + QStringLiteral("/files/r/missing.png"));
        QCOMPARE(saved[1]->generationStatusRaw(), QStringLiteral("succeeded"));
        // A result that is no web address fails only its own record.
        GeneratedMediaRecord *refused = nullptr;
        // The refused record is not returned, so it is found as the one in the store that the
        // result lacks.
        for (GeneratedMediaRecord *each : all)
            if (!saved.contains(each))
                refused = each;
        QVERIFY(refused);
        QCOMPARE(refused->generationStatusRaw(), QStringLiteral("failed"));
        QCOMPARE(refused->failureReason(), localized(QStringLiteral("api.error.noMedia")));
        QCOMPARE(refused->location(), QString());
        // The loop has saved its changes itself, so nothing is left for the caller to write.
        QVERIFY(!f.context->hasChanges());
    }

    // Only a picture or video that decodes becomes a file: an error page served as a PNG, also
    // one behind a PNG signature, fails its own record with a clear reason, and no file of it
    // stays in the media folder.
    void bodiesThatAreNoMediaFailTheirRecord_data()
    {
        QTest::addColumn<QByteArray>("body");
        const QByteArray html("<!DOCTYPE html><html>Sign in</html>");
        const QByteArray png = QByteArray::fromStdString(MediaModule::pngBytes());
        QTest::newRow("HTML") << html;
        QTest::newRow("PNG signature, then HTML") << png.left(8) + html;
        QTest::newRow("half a PNG") << png.left(png.size() / 2);
    }
    void bodiesThatAreNoMediaFailTheirRecord()
    {
        QFETCH(QByteArray, body);
        // The media folder is shared with other tests, so the listing is compared with an earlier
        // one and not with an empty folder.
        const QStringList before = mediaFolderEntries();
        f.media().setFile("r/page.png", MediaModule::file(body.toStdString(), "image/png"));
        f.media().setFile("r/a.png", MediaModule::file(MediaModule::pngBytes(), "image/png"));
        // The bad result comes first, so it falls to the given record, while the good one gets a
        // new record and a file.
        f.media().addJob("job-1", {MediaModule::status("completed", {"/files/r/page.png", "/files/r/a.png"})});
        GeneratedMediaRecord *record = f.jobRecord(MediaKind::image, QStringLiteral("job-1"));
        auto run = follow(record, "job-1", imageJobTimeLimit);
        QTRY_VERIFY(run.done());
        const QList<GeneratedMediaRecord *> saved = run.value();
        QCOMPARE(saved.size(), 1);
        QVERIFY(saved[0] != record);
        QCOMPARE(record->generationStatusRaw(), QStringLiteral("failed"));
        QCOMPARE(record->failureReason(), localized(QStringLiteral("media.error.notMedia")));
        // A download that failed keeps the remote address, but a body that is no media leaves the
        // location empty.
        QCOMPARE(record->location(), QString());
        QStringList expected = QStringList(before) << saved[0]->location();
        expected.sort();
        QCOMPARE(mediaFolderEntries(), expected);
        QVERIFY(!f.context->hasChanges());
    }

    // A record deleted while its file downloads takes the file with it.
    void recordDeletedDuringItsDownloadLeavesNoFile()
    {
        const QStringList before = mediaFolderEntries();
        FakeReply held = MediaModule::file(MediaModule::pngBytes(), "image/png");
        held.heldBy("deleted-while-held");
        f.media().setFile("r/held.png", held);
        f.media().addJob("job-1", {MediaModule::status("completed", {"/files/r/held.png"})});
        GeneratedMediaRecord *record = f.jobRecord(MediaKind::image, QStringLiteral("job-1"));
        auto run = follow(record, "job-1", imageJobTimeLimit);
        // Once the request has reached the service the loop is in the middle of the download, so
        // the deletion below falls between its start and its end.
        QTRY_COMPARE(f.fake().core().count("GET", "files/{path*}"), size_t(1));
        f.context->remove(record);
        QVERIFY(f.context->save());
        f.fake().core().release("deleted-while-held");
        QTRY_VERIFY(run.done());
        QCOMPARE(run.value().size(), 0);
        QCOMPARE(mediaFolderEntries(), before);
    }

    // A run killed after a download but before its record was saved leaves only a pending file;
    // the next launch removes it, and finishes the one whose record was saved after all.
    void leftoversOfAKilledRunAreClearedAtLaunch()
    {
        const QString unsaved = QStringLiteral(".pending-") + newName() + QStringLiteral(".png");
        const QString partial = QStringLiteral(".download-") + newName() + QStringLiteral(".part");
        const QString savedName = newName() + QStringLiteral(".png");
        leaveFromEarlierRun(unsaved);
        leaveFromEarlierRun(partial);
        // The pending name is the final name behind ".pending-", so the file can be matched with
        // the location of the record saved below.
        leaveFromEarlierRun(QStringLiteral(".pending-") + savedName);
        GeneratedMediaRecord *saved = f.jobRecord(MediaKind::image, std::nullopt);
        saved->setLocation(savedName);
        saved->setGenerationStatusRaw(QStringLiteral("succeeded"));
        QVERIFY(f.context->save());
        const QStringList before = mediaFolderEntries();
        launchAgain();
        QStringList expected = before;
        // The unsaved result and the partial file vanish. The third file loses its prefix, as a
        // saved record points at the name without it.
        expected.removeAll(unsaved);
        expected.removeAll(partial);
        expected.removeAll(QStringLiteral(".pending-") + savedName);
        expected.append(savedName);
        expected.sort();
        QCOMPARE(mediaFolderEntries(), expected);
    }

    // The sweep at launch touches only names this program gives its files, and none of them
    // while another process holds its lock (a download or a result still waiting for its save).
    void launchSweepLeavesOthersFilesAlone()
    {
        // Each comes close to our pattern and misses it: no UUID, neither UUID nor ending, a
        // lower-case UUID, and one ending too many.
        const QStringList foreign = {QStringLiteral(".pending-notes.txt"), QStringLiteral(".download-a1B2c3"),
                                     QStringLiteral(".pending-") + newName().toLower() + QStringLiteral(".png"),
                                     QStringLiteral(".download-") + newName() + QStringLiteral(".part.txt")};
        for (const QString &name : foreign)
            leaveFromEarlierRun(name);
        const QString heldPending = QStringLiteral(".pending-") + newName() + QStringLiteral(".png");
        const QString heldPartial = QStringLiteral(".download-") + newName() + QStringLiteral(".part");
        leaveFromEarlierRun(heldPending);
        leaveFromEarlierRun(heldPartial);
        QProcess pendingHolder;
        holdLock(pendingHolder, heldPending);
        QProcess partialHolder;
        holdLock(partialHolder, heldPartial);
        // Nobody locks this one, so its removal shows that the sweep did run and spared the two
        // held files because of their locks.
        const QString abandoned = QStringLiteral(".download-") + newName() + QStringLiteral(".part");
        leaveFromEarlierRun(abandoned);
        const QStringList before = mediaFolderEntries();

        launchAgain();
        QStringList expected = before;
        expected.removeAll(abandoned);
        QCOMPARE(mediaFolderEntries(), expected);

        // Once the other process is gone, its leftovers are ours to clear.
        for (QProcess *holder : {&pendingHolder, &partialHolder}) {
            // Ends cat in the holder, and the lock goes with the process. Waiting for that makes
            // sure the lock is free before the next pass.
            holder->closeWriteChannel();
            QVERIFY(holder->waitForFinished(10000));
        }
        launchAgain();
        expected.removeAll(heldPending);
        expected.removeAll(heldPartial);
        QCOMPARE(mediaFolderEntries(), expected);
        // The sweeps leave these files in place, so the test clears them away for those that
        // follow.
        for (const QString &name : foreign)
            QFile::remove(QDir(mediaDirectory()).filePath(name));
    }

    // Downloads and saves write through one kind of partial file, and a run killed while
    // writing one leaves it; the launch clears it in each folder the app writes to. One that
    // another process holds stays, and so do the user's files with names like it.
    void launchSweepClearsPartialFilesWhereverTheyAre_data()
    {
        QTest::addColumn<QString>("folder"); // "media", "pictures" or "videos"
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("removed");
        // The names are made anew for each row, so a file left by one row cannot be taken for
        // another's.
        for (const char *folder : {"media", "pictures", "videos"}) {
            QTest::addRow("%s: left by a killed run", folder)
                << folder << QStringLiteral(".download-") + newName() + QStringLiteral(".part") << false << true;
            QTest::addRow("%s: held by another process", folder)
                << folder << QStringLiteral(".download-") + newName() + QStringLiteral(".part") << true << false;
        }
        // These miss the pattern in different ways: no UUID, lower case, an added ending, no
        // leading dot, another prefix, no prefix.
        const QStringList usersNames = {QStringLiteral(".download-notes.part"),
                                        QStringLiteral(".download-") + newName().toLower() + QStringLiteral(".part"),
                                        QStringLiteral(".download-") + newName() + QStringLiteral(".part.txt"),
                                        QStringLiteral("download-") + newName() + QStringLiteral(".part"),
                                        QStringLiteral(".save-a1B2c3"), newName() + QStringLiteral(".part")};
        for (const QString &name : usersNames)
            QTest::addRow("pictures: the user's %s", qPrintable(name)) << "pictures" << name << false << false;
    }
    void launchSweepClearsPartialFilesWhereverTheyAre()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(bool, held);
        QFETCH(bool, removed);
        const QString path = QDir(folderOf(folder)).filePath(name);
        leaveFromEarlierRun(name, folderOf(folder));
        QProcess holder;
        if (held)
            holdLock(holder, name, folderOf(folder));
        launchAgain();
        QCOMPARE(QFileInfo::exists(path), !removed);
        if (held) {
            // Lets the holder end by itself before its QProcess goes out of scope, which would
            // otherwise kill it with a warning.
            holder.closeWriteChannel();
            QVERIFY(holder.waitForFinished(10000));
        }
        // Clears away a file that the sweep has spared; for one already removed it does nothing.
        QFile::remove(path);
    }

    // A save still being written as the launch sweep runs is this run's own: it stays, and
    // becomes the saved file.
    void launchSweepLeavesASaveBeingWritten()
    {
        const QString videos = photoLibraryFolder(MediaKind::video);
        // An earlier clip.mp4 could occupy the name the save is to use and would spoil the exact
        // listing at the end.
        QDir(videos).removeRecursively();
        FakeReply held = MediaModule::file(sampleMP4Bytes().toStdString(), "video/mp4");
        held.heldBy("save-being-written");
        f.media().setFile("r/clip.mp4", held);
        Started<QString> saving(saveToPhotoLibrary(f.fake().baseUrl() + QStringLiteral("/files/r/clip.mp4"), MediaKind::video));
        const auto partials = [&] {
            return QDir(videos).entryList({QStringLiteral(".download-*.part")}, QDir::Files | QDir::Hidden);
        };
        // The partial file exists while the reply is still withheld, which gives the sweep below
        // something to find.
        QTRY_COMPARE(partials().size(), 1);
        // Locked while written, so that another instance's sweep leaves it too.
        QProcess flock;
        flock.start(QStringLiteral("flock"), {QStringLiteral("--nonblock"), QStringLiteral("--conflict-exit-code"), QStringLiteral("75"),
                                              QDir(videos).filePath(partials().constFirst()), QStringLiteral("true")});
        QVERIFY(flock.waitForFinished(10000));
        // 75 is the code chosen above for a lock conflict, so another failure of flock does not
        // pass for a held lock.
        QCOMPARE(flock.exitCode(), 75);
        launchAgain();
        QCOMPARE(partials().size(), 1);
        f.fake().core().release("save-being-written");
        QTRY_VERIFY(saving.done());
        // The file's name is the last part of the address. The listing after it shows that the
        // partial file is gone too.
        QCOMPARE(saving.value(), QDir(videos).filePath(QStringLiteral("clip.mp4")));
        QCOMPARE(QDir(videos).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("clip.mp4")});
    }

    void deletedRecordDropsOnlyTheFirstResult()
    {
        f.media().setFile("r/a.png", MediaModule::file(MediaModule::pngBytes(), "image/png"));
        f.media().addJob("job-1", {MediaModule::status("processing"),
                                   MediaModule::status("completed", {"/files/r/a.png", "/files/r/a.png"})});
        GeneratedMediaRecord *record = f.jobRecord(MediaKind::image, QStringLiteral("job-1"));
        auto run = follow(record, "job-1", imageJobTimeLimit, recordStatusHandler(record));
        // Waits for the sleep without moving the clock, so the deletion falls between the two
        // answers.
        QVERIFY(QTest::qWaitFor([&] { return f.time.pendingSleepers() > 0; }));
        f.context->remove(record);
        QVERIFY(f.context->save());
        f.time.advance(3s);
        QTRY_VERIFY(run.done());
        const QList<GeneratedMediaRecord *> saved = run.value();
        // The first result belonged to the deleted record and goes with it. The second gets a new
        // record, which still carries the prompt although the record it came from is gone.
        QCOMPARE(saved.size(), 1);
        QVERIFY(saved[0] != record);
        QCOMPARE(saved[0]->prompt(), QStringLiteral("a red fox"));
        QCOMPARE(f.allRecords(), saved);
    }

    // A stop while the second of three results downloads loses none of them.
    void stopDuringDownloadsKeepsEveryResult()
    {
        const QString base = f.fake().baseUrl();
        f.media().setFile("r/a.png", MediaModule::file(MediaModule::pngBytes(), "image/png"));
        FakeReply held = MediaModule::file(MediaModule::pngBytes(), "image/png");
        held.heldBy("held");
        f.media().setFile("r/held.png", held);
        f.media().addJob("job-1", {MediaModule::status("completed", {"/files/r/a.png", "/files/r/held.png",
                                                                     "/files/r/c.png", "mailto:x@example.com"})});
        GeneratedMediaRecord *record = f.jobRecord(MediaKind::image, QStringLiteral("job-1"));
        CancelToken token;
        auto run = follow(record, "job-1", imageJobTimeLimit, {}, token);
        // The second request is out and its reply withheld: the first file is finished and the
        // third not yet asked for, as results are fetched one after another.
        QTRY_COMPARE(f.fake().core().count("GET", "files/{path*}"), size_t(2));
        token.cancel();
        QTRY_VERIFY(run.done());
        // Released after the loop has ended, so it was the cancel and not the arriving file that
        // ended the download.
        f.fake().core().release("held");
        QVERIFY(run.outcome().cancelled);

        // Every record was made at the same virtual moment, so they are told apart by location.
        QList<GeneratedMediaRecord *> all = f.allRecords();
        QCOMPARE(all.size(), 4);
        // Taken out so that the search below covers the other three records alone.
        QVERIFY(all.removeOne(record));
        QVERIFY(QFileInfo::exists(mediaDirectory() + QLatin1Char('/') + record->location()));
        const auto at = [&](const QString &location) -> GeneratedMediaRecord * {
            for (GeneratedMediaRecord *each : all)
                if (each->location() == location)
                    return each;
            return nullptr;
        };
        // A result that was not downloaded is kept as its remote address and counts as succeeded,
        // the same as after a failed download.
        GeneratedMediaRecord *heldRecord = at(base + QStringLiteral("/files/r/held.png"));
        GeneratedMediaRecord *later = at(base + QStringLiteral("/files/r/c.png"));
        // The refused result has no address worth keeping, so it is the one with an empty
        // location.
        GeneratedMediaRecord *refused = at(QString());
        QVERIFY(heldRecord && later && refused);
        for (GeneratedMediaRecord *each : {record, heldRecord, later}) {
            QCOMPARE(each->generationStatusRaw(), QStringLiteral("succeeded"));
            QCOMPARE(each->statusDetail(), std::nullopt);
        }
        QCOMPARE(refused->generationStatusRaw(), QStringLiteral("failed"));
        QCOMPARE(refused->failureReason(), localized(QStringLiteral("api.error.noMedia")));
        QVERIFY(!f.context->hasChanges()); // saved, so a restart finds them too
        QCOMPARE(f.fake().core().count("GET", "files/{path*}"), size_t(2)); // nothing more fetched
    }

    void completedWithoutResultsWritesNothing()
    {
        f.media().addJob("job-1", {MediaModule::status("completed", {})});
        GeneratedMediaRecord *record = f.jobRecord(MediaKind::image, QStringLiteral("job-1"));
        auto run = follow(record, "job-1", imageJobTimeLimit);
        QTRY_VERIFY(run.done());
        // An empty list of results counts as an error. The record stays "generating" for the
        // caller to settle, and no further record is made.
        QCOMPARE(run.outcome().apiError, APIError(Case::noGeneratedMedia));
        QCOMPARE(record->generationStatusRaw(), QStringLiteral("generating"));
        QCOMPARE(f.allRecords().size(), 1);
    }

    void stopBeforeTheFirstRequest()
    {
        f.media().addJob("job-1", {MediaModule::status("processing")});
        GeneratedMediaRecord *record = f.jobRecord(MediaKind::image, QStringLiteral("job-1"));
        CancelToken token;
        // Cancelled before the loop starts, so the loop has to look at the token ahead of its
        // first request, or the fake would count one.
        token.cancel();
        auto run = follow(record, "job-1", imageJobTimeLimit, {}, token);
        QTRY_VERIFY(run.done());
        QVERIFY(run.outcome().cancelled);
        QCOMPARE(f.recordFetches("job-1"), size_t(0));
    }

    // Resumable are errors that say nothing final about the job: a timeout, a lost connection, a
    // server fault, a missing key, a local fault or a cancel. A 403 or 404, a failed task and a
    // result without media are final.
    void failuresAreClassified_data()
    {
        QTest::addColumn<int>("which"); // index into the list below
        QTest::addColumn<bool>("resumable");
        QTest::addColumn<bool>("cancellation");
        QTest::newRow("timeout") << 0 << true << false;
        QTest::newRow("offline") << 1 << true << false;
        QTest::newRow("HTTP 500") << 2 << true << false;
        QTest::newRow("HTTP 408") << 3 << true << false;
        QTest::newRow("HTTP 429") << 4 << true << false;
        QTest::newRow("HTTP 403") << 5 << false << false;
        QTest::newRow("HTTP 404") << 6 << false << false;
        QTest::newRow("task failed") << 7 << false << false;
        QTest::newRow("no media") << 8 << false << false;
        QTest::newRow("missing key") << 9 << true << false;
        QTest::newRow("not an APIError") << 10 << true << false;
        QTest::newRow("cancelled") << 11 << true << true;
    }
    void failuresAreClassified()
    {
        QFETCH(int, which);
        QFETCH(bool, resumable);
        QFETCH(bool, cancellation);
        // The order is that of the numbers in the data rows; a new entry belongs at the end, or
        // the rows point at the wrong error.
        const std::vector<std::exception_ptr> errors{
            std::make_exception_ptr(APIError(Case::timeout)),
            std::make_exception_ptr(APIError(Case::offline)),
            std::make_exception_ptr(APIError::httpError(500, "x")),
            std::make_exception_ptr(APIError::httpError(408, "x")),
            std::make_exception_ptr(APIError::httpError(429, "x")),
            std::make_exception_ptr(APIError::httpError(403, "x")),
            std::make_exception_ptr(APIError::httpError(404, "x")),
            std::make_exception_ptr(APIError::taskFailed("x")),
            std::make_exception_ptr(APIError(Case::noGeneratedMedia)),
            std::make_exception_ptr(APIError(Case::missingAPIKey)),
            std::make_exception_ptr(std::runtime_error("disk")),
            std::make_exception_ptr(Cancelled()),
        };
        QCOMPARE(isResumableGenerationError(errors[size_t(which)]), resumable);
        QCOMPARE(isCancellation(errors[size_t(which)]), cancellation);
    }

    // The one test in real time: the 3 s between two answers really pass.
    void pollsInRealTime()
    {
        // Takes the virtual clocks away, so the loop runs on real timers until useVirtualTime()
        // below.
        MediaJobTime::use(nullptr, nullptr);
        f.media().addJob("job-1", {MediaModule::status("processing"), MediaModule::status("completed", {})});
        GeneratedMediaRecord *record = f.jobRecord(MediaKind::image, QStringLiteral("job-1"));
        QElapsedTimer timer;
        timer.start();
        const Outcome outcome = outcomeOf([&] {
            await(pollGenerationJob(record, QStringLiteral("job-1"), f.key, f.context, imageJobTimeLimit, {}), 20000);
        });
        // Comes before the checks, since a failed one returns at once and would leave the fixture
        // in real time.
        f.useVirtualTime();
        QCOMPARE(outcome.apiError, APIError(Case::noGeneratedMedia));
        // 100 ms less than the 3 s, as slack for a timer that fires a little early.
        QVERIFY2(timer.elapsed() >= 2900, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(f.recordFetches("job-1"), size_t(2));
    }
};

HALVERN_TEST(GenerationJobRunnerTest)

#include "GenerationJobRunnerTest.moc"
