/*
 * Builds media records that exist in memory alone, hands each to a detail model as a raw pointer
 * and compares what the model derives from it: preview, URL, status lines, toast, save state and
 * video aspect. Changes to a record go through its setters while the model watches it. Timed and
 * asynchronous results arrive through the event loop, so they are awaited with QTRY_VERIFY, and
 * the toast can run on virtual time. The prompt hand-off and the installed photo saver are
 * process-wide, which is why both are put back after each test. A second class checks the hand-off
 * by itself, along with the rule that writing an unchanged value sends no signal.
 */
#include "LibraryTestSupport.h"
#include "SourcePaths.h"
#include "TestRegistry.h"

#include "media/library/MediaDates.h"
#include "media/library/MediaDetailModel.h"
#include "media/library/PromptHandoff.h"
#include "media/library/StudioGenerationState.h"
#include "model/media/MediaFolder.h"
#include "model/media/PhotoLibrary.h"
#include "platform/async/OneShot.h"
#include "platform/async/Time.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace halvern;
using test::minutesAfterTen;

namespace {

// The caller owns the record and the model gets a bare pointer to it, so a test declares the
// record before the model: locals are destroyed in reverse order, and the model then goes first.
std::unique_ptr<GeneratedMediaRecord> makeRecord(const QString &kindRaw, std::optional<QString> status,
                                                 const QString &location, std::optional<QString> detail = std::nullopt,
                                                 std::optional<QString> failure = std::nullopt)
{
    auto record = std::make_unique<GeneratedMediaRecord>(QUuid::createUuid(), MediaKind::image, QStringLiteral("a cat"),
                                                         QStringLiteral("flux-pro"), QStringLiteral("Corvina"), location,
                                                         status, detail, failure, minutesAfterTen(0));
    // The constructor takes a MediaKind, which cannot express an unknown kind such as "gif", so
    // the raw text is written over the image kind afterwards.
    record->setKindRaw(kindRaw);
    return record;
}

// The path is not checked, so a name without a file, like "nothing-here.mp4", can stand for a
// missing video.
QString fixture(const QString &name)
{
    return test::fixturesDir() + QStringLiteral("/media/") + name;
}

} // namespace

class MediaDetailModelTest : public QObject {
    Q_OBJECT

    // Outlives every test: a wait it ended resumes on a later turn of the event loop.
    ManualTime m_time;

private slots:
    // QtTest runs this after each test and after each data row, also when one fails. The savers
    // installed below capture locals of their test by reference, so none may stay installed once
    // that test has returned.
    void cleanup()
    {
        installPhotoSaver({});
        PromptHandoff::shared().setImagePrompt(std::nullopt);
        PromptHandoff::shared().setVideoPrompt(std::nullopt);
    }

    // The rows fix an order of precedence. An unfinished or failed status comes first: the failed
    // video has the location b.mp4 and still gives "status" and no URL. After that the kind
    // decides, and the location matters last.
    void previewAndSaveShareFollowStatusKindAndLocation_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QVariant>("status");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<bool>("hasURL");
        QTest::newRow("generating image") << "image" << QVariant("generating") << "a.png" << "status" << false;
        QTest::newRow("failed video") << "video" << QVariant("failed") << "b.mp4" << "status" << false;
        // An invalid QVariant stands for a record without any status, which is treated like a
        // finished one.
        QTest::newRow("image without status") << "image" << QVariant() << "a.png" << "image" << true;
        // A kind that is not known falls back to the picture, in the preview and in the title
        // alike.
        QTest::newRow("unknown kind is a picture") << "gif" << QVariant("succeeded") << "a.gif" << "image" << true;
        QTest::newRow("video") << "video" << QVariant("succeeded") << "b.mp4" << "video" << true;
        QTest::newRow("remote video") << "video" << QVariant("succeeded") << "https://cdn.example/v.mp4" << "video" << true;
        // Without a usable location the two kinds differ: a video has no preview at all, while an
        // image keeps "image" and merely lacks its URL. Blanks and line ends count as empty too.
        QTest::newRow("video with empty location") << "video" << QVariant("succeeded") << "" << "none" << false;
        QTest::newRow("video with blank location") << "video" << QVariant("succeeded") << "  \n" << "none" << false;
        QTest::newRow("image with empty location") << "image" << QVariant("succeeded") << "" << "image" << false;
    }
    void previewAndSaveShareFollowStatusKindAndLocation()
    {
        QFETCH(QString, kind);
        QFETCH(QVariant, status);
        QFETCH(QString, location);
        QFETCH(QString, preview);
        QFETCH(bool, hasURL);
        // The status is passed on as nullopt when the row has none, not as an empty string, since
        // the record keeps the two apart.
        auto record = makeRecord(kind, status.isValid() ? std::optional<QString>(status.toString()) : std::nullopt, location);
        MediaDetailModel detail;
        detail.setItem(record.get());
        QCOMPARE(detail.preview(), preview);
        QCOMPARE(detail.hasMediaURL(), hasURL);
        QCOMPARE(detail.title(), localized(kind == "video" ? "media.kind.video" : "media.kind.image"));
    }

    void aFileThatIsGoneStillGivesItsURL()
    {
        // The preview shows the missing look; Save then reports the file as not found.
        auto record = makeRecord("image", "succeeded", "gone.png");
        MediaDetailModel detail;
        detail.setItem(record.get());
        // A bare file name is resolved against the media directory, and the URL is given without
        // asking whether the file exists.
        QCOMPARE(detail.mediaURL()->toLocalFile(), mediaDirectory() + "/gone.png");
    }

    // The line is the detail if there is one, else the failure reason, else a general text. With
    // the detail "queued" and the reason "quota" the box shows "queued"; without the detail it
    // shows "quota".
    void statusBoxLines_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QVariant>("detail");
        QTest::addColumn<QVariant>("failure");
        QTest::addColumn<QString>("line");
        // An empty expected line stands for the localized general text, which the test looks up
        // itself.
        QTest::newRow("generating without texts") << "generating" << QVariant() << QVariant() << "";
        QTest::newRow("generating with progress") << "generating" << QVariant("12 s") << QVariant() << "12 s";
        QTest::newRow("failed keeps its detail first") << "failed" << QVariant("queued") << QVariant("quota") << "queued";
        QTest::newRow("failed with a reason") << "failed" << QVariant() << QVariant("quota") << "quota";
    }
    void statusBoxLines()
    {
        QFETCH(QString, status);
        QFETCH(QVariant, detail);
        QFETCH(QVariant, failure);
        QFETCH(QString, line);
        auto record = makeRecord("image", status, "",
                                 detail.isValid() ? std::optional<QString>(detail.toString()) : std::nullopt,
                                 failure.isValid() ? std::optional<QString>(failure.toString()) : std::nullopt);
        MediaDetailModel detailModel;
        detailModel.setItem(record.get());
        QCOMPARE(detailModel.detailLine(), line.isEmpty() ? localized("media.error.unavailable") : line);
        QCOMPARE(detailModel.statusText(), localized("media.status." + status));
        // The creation time is the fixed one makeRecord gives, so the expected text does not
        // depend on when the test runs.
        QCOMPARE(detailModel.createdText(), mediaDateTimeText(minutesAfterTen(0)));
    }

    // The record changes underneath a model that already shows it, and setItem is not called
    // again: the model has to pass the record's own change on as itemChanged.
    void aJobThatCompletesShowsWithoutReopening()
    {
        auto record = makeRecord("image", "generating", "");
        MediaDetailModel detail;
        detail.setItem(record.get());
        QSignalSpy changed(&detail, &MediaDetailModel::itemChanged);
        // The location is written before the status, so that a model reacting to "succeeded"
        // already finds a file to show.
        record->setLocation("done.png");
        record->setGenerationStatusRaw(QStringLiteral("succeeded"));
        // Two fields change and each may notify, so the count is a lower bound.
        QVERIFY(changed.count() >= 1);
        QCOMPARE(detail.preview(), QString("image"));
        QVERIFY(detail.hasMediaURL());
        QCOMPARE(detail.statusText(), localized("media.status.succeeded"));
    }

    // The toast's wait is 1500 ms and a second copy does not extend it. Copies at 0 and 1000 ms:
    // at 1499 ms the toast still shows, at 1500 ms the first copy's wait ends and hides it, and
    // the second copy's wait ends at 2500 ms with nothing left to hide.
    void copyingTwiceHidesTheToastAfterTheFirstCopy()
    {
        ManualTime &time = m_time;
        auto record = makeRecord("image", "succeeded", "a.png");
        MediaDetailModel detail;
        // The sleeper has to be set before the copy that starts the wait, otherwise that wait
        // would run on the real clock.
        detail.setSleeper(&time);
        detail.setItem(record.get());
        detail.copyPrompt();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("a cat"));
        QVERIFY(detail.showCopiedToast());
        time.advance(std::chrono::milliseconds(1000));
        detail.copyPrompt();
        QVERIFY(detail.showCopiedToast());
        time.advance(std::chrono::milliseconds(499));
        QVERIFY(detail.showCopiedToast());
        time.advance(std::chrono::milliseconds(1));
        QTRY_VERIFY(!detail.showCopiedToast());
        // The second copy's own wait ends later and changes nothing more.
        time.advance(std::chrono::milliseconds(1000));
        QVERIFY(!detail.showCopiedToast());
    }

    // No sleeper is set here, so the model's default one is used; 5000 ms leaves ample room over
    // the 1500 ms wait. The prompt is null as well: copying it empties the clipboard text and
    // still shows the toast.
    void theToastHidesOnTheRealClock()
    {
        auto record = makeRecord("image", "succeeded", "a.png");
        record->setPrompt(QString());
        MediaDetailModel detail;
        detail.setItem(record.get());
        detail.copyPrompt();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
        QVERIFY(detail.showCopiedToast());
        QTRY_VERIFY_WITH_TIMEOUT(!detail.showCopiedToast(), 5000);
    }

    void reusingThePromptHandsItOverSwitchesTabAndCloses_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("video") << "video";
        QTest::newRow("image") << "image";
    }
    void reusingThePromptHandsItOverSwitchesTabAndCloses()
    {
        QFETCH(QString, kind);
        auto record = makeRecord(kind, "succeeded", "x");
        MediaDetailModel detail;
        detail.setItem(record.get());
        // The slot of the other kind is filled beforehand, so that a reuse that cleared or
        // overwrote both slots would show.
        PromptHandoff::shared().setPrompt(QStringLiteral("waiting"), kind == "video" ? MediaKind::image : MediaKind::video);
        QSignalSpy dismissed(&detail, &MediaDetailModel::dismissRequested);
        detail.reusePrompt();
        QCOMPARE(dismissed.count(), 1);
        // The tab is stored under the same word as the kind, "video" or "image".
        QCOMPARE(UserDefaults::standard().string("active_tab").value_or(QString()), kind);
        const bool video = kind == "video";
        QCOMPARE((video ? PromptHandoff::shared().videoPrompt() : PromptHandoff::shared().imagePrompt()).value_or(QString()),
                 QString("a cat"));
        // The other kind's waiting prompt stays.
        QCOMPARE((video ? PromptHandoff::shared().imagePrompt() : PromptHandoff::shared().videoPrompt()).value_or(QString()),
                 QString("waiting"));
    }

    // The saver is held open by a OneShot, which gives the test a moment in which a save is surely
    // running. A second request in that moment is dropped, not queued: the saver has been called
    // once.
    void whileASaveRunsTheButtonIsBusyAndTheAlertFollows()
    {
        auto record = makeRecord("image", "succeeded", "https://cdn.example/gone.png");
        MediaDetailModel detail;
        detail.setItem(record.get());
        OneShot<bool> release;
        int calls = 0;
        // The coroutine waits on a local of this test, so the test may not return before the save
        // has ended; the QTRY_VERIFY below sees to that.
        installPhotoSaver([&](QString, MediaKind) -> QCoro::Task<QString> {
            ++calls;
            QCoro::Task<bool> wait = release.wait();
            co_await wait;
            throw PhotoLibrarySaveError(PhotoLibrarySaveError::Case::downloadFailed);
        });
        detail.saveToPhotos();
        // The busy flag is up as soon as the call returns, before the event loop has turned, so a
        // quick second press already meets it.
        QVERIFY(detail.isSavingToPhotos());
        detail.saveToPhotos();
        QCOMPARE(calls, 1);
        // Lets the saver go on and throw. The model turns the error into the alert's text and
        // drops the busy flag.
        release.set(true);
        QTRY_VERIFY(!detail.isSavingToPhotos());
        QCOMPARE(detail.saveMessage().value_or(QString()), localized("photo.error.downloadFailed"));
        detail.dismissSaveMessage();
        QVERIFY(!detail.saveMessage());
    }

    // An empty location gives no URL, so the request ends before the saver is called and the
    // button never turns busy.
    void noSaveWithoutAResolvableResult()
    {
        auto record = makeRecord("video", "succeeded", "");
        MediaDetailModel detail;
        detail.setItem(record.get());
        int calls = 0;
        installPhotoSaver([&](QString, MediaKind) -> QCoro::Task<QString> {
            ++calls;
            co_return QString();
        });
        detail.saveToPhotos();
        QVERIFY(!detail.isSavingToPhotos());
        QCOMPARE(calls, 0);
    }

    // An aspect of 0 stands for no measurement. The quarter turn swaps the sides: 160 by 90 is
    // shown as 90 by 160, or 0.5625 instead of about 1.778.
    void videoAspects_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("aspect");
        QTest::newRow("landscape") << "landscape.mp4" << 160.0 / 90.0;
        QTest::newRow("quarter turn shows portrait") << "rotated90.mp4" << 90.0 / 160.0;
        QTest::newRow("no video track") << "audio-only.m4a" << 0.0;
        QTest::newRow("not a video") << "corrupt.mp4" << 0.0;
        QTest::newRow("missing") << "nothing-here.mp4" << 0.0;
    }
    void videoAspects()
    {
        QFETCH(QString, file);
        QFETCH(double, aspect);
        const std::optional<double> measured = MediaDetailModel::videoAspectRatio(QUrl::fromLocalFile(fixture(file)));
        // Comparing a double exactly is fine here, because the 0.0 comes straight from the row and
        // is not computed.
        if (aspect == 0) {
            QVERIFY(!measured);
            return;
        }
        QVERIFY(measured);
        QVERIFY2(std::abs(*measured - aspect) < 0.001, qPrintable(QString::number(*measured)));
    }

    void preparingAVideoMeasuresOffTheMainThreadAndFallsBackTo16by9()
    {
        auto portrait = makeRecord("video", "succeeded", QUrl::fromLocalFile(fixture("rotated90.mp4")).toString());
        MediaDetailModel detail;
        detail.setItem(portrait.get());
        // Setting the item measures nothing; until prepareVideo has a result, the default aspect
        // is used.
        QCOMPARE(detail.videoAspect(), MediaDetailModel::defaultVideoAspect);
        detail.prepareVideo();
        QTRY_VERIFY(detail.measuredVideoAspect().has_value());
        QVERIFY(detail.videoAspect() < 1);

        auto sound = makeRecord("video", "succeeded", QUrl::fromLocalFile(fixture("audio-only.m4a")).toString());
        MediaDetailModel other;
        other.setItem(sound.get());
        QSignalSpy measured(&other, &MediaDetailModel::videoAspectChanged);
        other.prepareVideo();
        // A file without a video track yields no value to wait for, so a fixed pause gives the
        // measurement time to end before the default is checked again.
        QTest::qWait(300);
        QCOMPARE(other.videoAspect(), MediaDetailModel::defaultVideoAspect);
    }
};

class PromptHandoffTest : public QObject {
    Q_OBJECT

private slots:
    // The slots are reset to nullopt and not to an empty string, because an empty prompt counts as
    // one that is waiting.
    void cleanup()
    {
        PromptHandoff::shared().setImagePrompt(std::nullopt);
        PromptHandoff::shared().setVideoPrompt(std::nullopt);
    }

    // Each kind has one slot, not a queue. Taking a prompt empties its slot, so a second take
    // finds nothing, while the video prompt is untouched by what happens to the image one.
    void theSecondPromptOfAKindReplacesTheFirstAndTheOtherKindStays()
    {
        PromptHandoff &handoff = PromptHandoff::shared();
        handoff.setPrompt(QStringLiteral("a video"), MediaKind::video);
        handoff.setPrompt(QStringLiteral("first"), MediaKind::image);
        handoff.setPrompt(QStringLiteral("second"), MediaKind::image);
        QCOMPARE(handoff.takePrompt(MediaKind::image).value_or(QString()), QString("second"));
        QVERIFY(!handoff.imagePrompt());
        QVERIFY(!handoff.takePrompt(MediaKind::image));
        QCOMPARE(handoff.videoPrompt().value_or(QString()), QString("a video"));
    }

    // A reader has to ask whether there is a value, not whether the text is empty: nullopt means
    // nothing waits, an empty string is a prompt like others.
    void anEmptyPromptIsHandedOverToo()
    {
        PromptHandoff::shared().setPrompt(QString(), MediaKind::video);
        const auto taken = PromptHandoff::shared().takePrompt(MediaKind::video);
        QVERIFY(taken.has_value());
        QVERIFY(taken->isEmpty());
    }

    // The single image signal relies on cleanup having left the slot at nullopt: the first write
    // changes it, the second does not.
    void writingTheSameValueNotifiesNobody()
    {
        PromptHandoff &handoff = PromptHandoff::shared();
        QSignalSpy image(&handoff, &PromptHandoff::imagePromptChanged);
        handoff.setPrompt(QStringLiteral("same"), MediaKind::image);
        handoff.setPrompt(QStringLiteral("same"), MediaKind::image);
        QCOMPARE(image.count(), 1);

        StudioGenerationState state;
        QSignalSpy busy(&state, &StudioGenerationState::isGeneratingChanged);
        QSignalSpy error(&state, &StudioGenerationState::errorMessageChanged);
        // False and no error are the state's starting values, so writing them is no change. Later
        // the flag and the error each change once, and the repeated error text adds no signal.
        state.setGenerating(false);
        state.setErrorMessage(std::nullopt);
        QCOMPARE(busy.count(), 0);
        QCOMPARE(error.count(), 0);
        state.setGenerating(true);
        state.setErrorMessage(QStringLiteral("failed"));
        state.setErrorMessage(QStringLiteral("failed"));
        QCOMPARE(busy.count(), 1);
        QCOMPARE(error.count(), 1);
    }
};

// The classes with Q_OBJECT are defined in a .cpp, so moc's output has to be included below them,
// where their definitions are known.
HALVERN_TEST(MediaDetailModelTest)
HALVERN_TEST(PromptHandoffTest)
#include "MediaDetailModelTest.moc"
