/*
 * Tests the studio screen model against a fake service whose catalogue has one extra series, built
 * to reach slot limits and a form without a prompt. Most form and picker tests start from
 * readyScreen, which signs in and loads the catalogue; the title, hand-over and record tests need
 * no catalogue and use a bare screen. Uploads run on after takePickedFiles returns, so tests wait
 * for the counts and for uploadingField to clear before the next pick. Records reach the screens
 * through the media context source installed for the whole run.
 */
#include "StudioTestSupport.h"
#include "TestRegistry.h"

#include "media/library/PromptHandoff.h"
#include "media/studio/StudioScreenModel.h"
#include "platform/i18n/Localization.h"

#include <QTemporaryDir>

using namespace halvern;
using namespace halvern::fakes;
using namespace halvern::test;
using namespace std::chrono_literals;
using json = nlohmann::json;

namespace halvern::test {

// The studio catalogue plus a series whose mode has three reference slots (one that takes
// nothing), no prompt and only advanced settings.
inline json screenCatalog()
{
    json catalog = studioCatalog();
    // The lists are written with json::array because a braced list of pairs that begin with a
    // string would turn into an object. The limits 3, 2 and 0 are what the picker tests count
    // with.
    catalog["series"].push_back(
        {{"id", "gamma"},
         {"name", "Gamma"},
         {"modes",
          json::array({{{"model", "gamma-refs"},
                        {"label", "References"},
                        {"group", "image"},
                        {"refs", json::array({{{"field", "face"}, {"label", "Face"}, {"max", 3}, {"required", true}},
                                              {{"field", "style"}, {"label", "Style"}, {"max", 2}},
                                              {{"field", "none"}, {"label", "Nothing"}, {"max", 0}}})},
                        {"params", json::array({{{"name", "seed"}, {"ui", "number"}, {"advanced", true}}})}}})}});
    return catalog;
}

} // namespace halvern::test

// What the studio screen wires around its studio: the title and focus by visibility, the
// prompt hand-over, the form's make-up, the picker's limit and slot, upload failures in the
// alert, the records beside and under the form, and the detail sheet.
class StudioScreenModelTest : public QObject {
    Q_OBJECT

    MediaJobFixture f;
    QTemporaryDir m_dir;
    // Grows over the whole run, so no picture overwrites a file that an upload might still be
    // reading.
    int m_pictureCount = 0;

    // The screen comes back hidden and with no catalogue asked for; tests that need either do so
    // themselves.
    std::unique_ptr<StudioScreenModel> screen(const QString &kind)
    {
        auto made = std::make_unique<StudioScreenModel>();
        made->setKindRaw(kind);
        return made;
    }
    std::unique_ptr<StudioScreenModel> readyScreen(const QString &kind)
    {
        f.signIn();
        auto made = screen(kind);
        made->studio()->startLoadingCatalog();
        // The QTRY macros return without a value and can't be used in a function that returns a
        // pointer. On a timeout the screen is handed back all the same, and the calling test fails
        // at its own checks.
        if (!QTest::qWaitFor([&] { return made->studio()->catalogState() == u"ready"; }, 10000))
            qWarning("the catalogue did not load");
        return made;
    }
    QList<QUrl> pictures(int count)
    {
        QList<QUrl> out;
        for (int i = 0; i < count; ++i) {
            QImage image(24, 16, QImage::Format_RGB32);
            image.fill(QColor(40, 120, 200));
            const QString path = m_dir.filePath(QStringLiteral("pick-%1.png").arg(++m_pictureCount));
            if (!image.save(path, "PNG"))
                qWarning("the picture could not be written");
            out.append(QUrl::fromLocalFile(path));
        }
        return out;
    }
    static int held(StudioScreenModel &model, const QString &field)
    {
        return int(model.studio()->references()->images(field).size());
    }
    // Record i is minutesBack + i minutes old, so number 0 is the newest of its batch. A negative
    // minutesBack dates records in the future, ahead of those already there.
    void addRecords(const QString &kindRaw, int count, int minutesBack)
    {
        for (int i = 0; i < count; ++i) {
            auto record = std::make_unique<GeneratedMediaRecord>(
                QUuid::createUuid(), MediaKind::image, QStringLiteral("%1 %2").arg(kindRaw).arg(i), QStringLiteral("m"),
                QStringLiteral("p"), QStringLiteral("x.png"), std::nullopt, std::nullopt, std::nullopt,
                QDateTime::currentDateTimeUtc().addSecs(-60 * (minutesBack + i)));
            // Replaces the kind given to the constructor, so that a raw value such as "gif" can be
            // stored. It has to come before the insert, which takes the record away.
            record->setKindRaw(kindRaw);
            f.context->insert(std::move(record));
        }
        QVERIFY(f.context->save());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        f.start();
        // The context is looked up at each call, not once here, so a context put in place later is
        // found too.
        installMediaContextSource([this] { return f.context; });
    }
    void cleanupTestCase()
    {
        // Taken out before the stop, so that nothing asks for the context through this object
        // afterwards.
        installMediaContextSource({});
        f.stop();
    }
    void init()
    {
        f.reset();
        f.media().setCatalog(screenCatalog());
        // The language test leaves its target language set, Japanese after its last row, so each
        // test goes back to English first.
        UserDefaults::standard().setString(QStringLiteral("app_language"), QStringLiteral("en"));
    }

    void titleAndFocusFollowVisibility_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("titleKey");
        QTest::newRow("image") << "image" << "image.title";
        QTest::newRow("video") << "video" << "video.title";
    }
    void titleAndFocusFollowVisibility()
    {
        QFETCH(QString, kind);
        QFETCH(QString, titleKey);
        auto model = screen(kind);
        // A screen that has not been shown has no title, whatever its kind.
        QCOMPARE(model->title(), QString());
        model->setActive(true);
        QCOMPARE(model->title(), localized(titleKey));
        model->setPromptFocused(true);
        model->setActive(false);
        QCOMPARE(model->title(), QString());
        // Hiding the screen drops the prompt's focus along with the title.
        QVERIFY(!model->isPromptFocused());
        model->setActive(true);
        QCOMPARE(model->title(), localized(titleKey));
    }

    // The studio on screen retitles itself on a live switch of the interface language.
    void theShownTitleFollowsALiveLanguageSwitch_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        // The titles are spelled out because localized() follows the same setting and would agree
        // with the model even if the language had not changed.
        QTest::newRow("images, Japanese to English") << "image" << "ja" << "en" << "画像" << "Images";
        QTest::newRow("videos, English to Japanese") << "video" << "en" << "ja" << "Videos" << "動画";
    }
    void theShownTitleFollowsALiveLanguageSwitch()
    {
        QFETCH(QString, kind);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, before);
        QFETCH(QString, after);
        // Set before the screen exists, so the first title is already in the starting language.
        UserDefaults::standard().setString(QStringLiteral("app_language"), from);
        auto model = screen(kind);
        model->setActive(true);
        QCOMPARE(model->title(), before);
        QSignalSpy retitled(model.get(), &StudioScreenModel::titleChanged);
        UserDefaults::standard().setString(QStringLiteral("app_language"), to);
        // Exactly one signal, and before setString returns, as no event loop runs in between.
        QCOMPARE(retitled.count(), 1);
        QCOMPARE(model->title(), after);
    }

    void handOffWaitsUntilTheStudioShows()
    {
        auto image = screen(QStringLiteral("image"));
        auto video = screen(QStringLiteral("video"));
        video->setActive(true);
        // Gives the visible screen a text of its own, so a hand-over that reached the wrong kind
        // would show.
        video->studio()->setPrompt(QStringLiteral("video text"));
        PromptHandoff::shared().setPrompt(QStringLiteral("a lighthouse"), MediaKind::image);
        QCOMPARE(image->studio()->prompt(), QString()); // hidden: it waits
        QCOMPARE(video->studio()->prompt(), QStringLiteral("video text"));
        image->setActive(true);
        QCOMPARE(image->studio()->prompt(), QStringLiteral("a lighthouse"));
        // Showing the screen takes the prompt out of the hand-over, so it can't be applied a
        // second time.
        QCOMPARE(PromptHandoff::shared().imagePrompt(), std::nullopt);

        // On screen, a new hand-over replaces the prompt at once, even an empty one.
        PromptHandoff::shared().setPrompt(QString(), MediaKind::image);
        // An empty string is a real hand-over here and wipes "a lighthouse"; it is not treated as
        // nothing to do.
        QCOMPARE(image->studio()->prompt(), QString());
        QCOMPARE(video->studio()->prompt(), QStringLiteral("video text"));
    }

    void formShapeFollowsTheMode_data()
    {
        QTest::addColumn<QString>("series");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("modePicker");
        QTest::addColumn<bool>("prompt");
        QTest::addColumn<bool>("basic");
        QTest::addColumn<bool>("advanced");
        QTest::addColumn<QStringList>("slotTitles");
        QTest::newRow("settings of both kinds") << "alpha" << "alpha-t2i" << true << true << true << true << QStringList();
        // A slot without a title still counts as a slot: the list holds one empty string, unlike
        // the empty list of a mode without slots.
        QTest::newRow("one untitled slot") << "alpha" << "alpha-edit" << true << true << false << false << QStringList{""};
        QTest::newRow("prompt only") << "beta" << "beta-2" << true << true << false << false << QStringList();
        // Gamma has a single mode, so there is no mode to pick. "Nothing" is listed although its
        // limit is 0.
        QTest::newRow("titled slots, no prompt") << "gamma" << "gamma-refs" << false << false << false << true
                                                 << QStringList{"Face", "Style", "Nothing"};
    }
    void formShapeFollowsTheMode()
    {
        QFETCH(QString, series);
        QFETCH(QString, mode);
        auto model = readyScreen(QStringLiteral("image"));
        // The series goes first, since the mode is one of that series' modes.
        model->studio()->setSeriesID(series);
        model->studio()->setModeID(mode);
        // Makes sure the mode was taken, as the checks below would otherwise describe some other
        // form.
        QCOMPARE(model->studio()->modeID(), mode);
        QTEST(model->showsModePicker(), "modePicker");
        QTEST(model->showsPromptSection(), "prompt");
        QTEST(model->showsBasicSection(), "basic");
        QTEST(model->showsAdvancedSection(), "advanced");
        QStringList titles;
        for (const QVariant &slot : model->referenceSlots())
            titles << slot.toMap().value(QStringLiteral("title")).toString();
        QTEST(titles, "slotTitles");
    }

    // The limit is the room left in the chosen slot, but at least 1. For "face" with a maximum of
    // 3 it is 3 when empty, 1 with two held, and 1 again when full, where the room is 0.
    void pickerTakesWhatTheSlotAllows()
    {
        auto model = readyScreen(QStringLiteral("image"));
        model->studio()->setSeriesID(QStringLiteral("gamma"));
        QCOMPARE(model->pickerLimit(), 1); // no slot chosen yet

        // A pick with no slot chosen and a cancelled picker change nothing.
        model->takePickedFiles(pictures(2));
        model->requestPicker(QStringLiteral("face"));
        QVERIFY(model->showingPicker());
        QCOMPARE(model->pickerLimit(), 3);
        // An empty list is what a cancelled picker gives: it closes the picker and starts no
        // upload.
        model->takePickedFiles({});
        QVERIFY(!model->showingPicker());
        // Covers both the pick without a slot and the cancelled one. An upload that came late
        // would still spoil the count of three further down.
        QCOMPARE(f.fake().core().count("POST", "workspace/api/generate/upload"), size_t(0));

        model->requestPicker(QStringLiteral("face"));
        model->takePickedFiles(pictures(5)); // only the first three are taken
        QTRY_COMPARE(held(*model, QStringLiteral("face")), 3);
        // The third image can be listed before the batch is over, so the end is waited for
        // separately.
        QTRY_VERIFY(!model->studio()->references()->uploadingField());
        QCOMPARE(f.fake().core().count("POST", "workspace/api/generate/upload"), size_t(3));

        // A full slot still opens the picker for one; the store then takes nothing.
        model->requestPicker(QStringLiteral("face"));
        QCOMPARE(model->pickerLimit(), 1);
        // A snapshot of the slot: it keeps three tiles even after the removal below, so the model
        // is asked again for the count.
        QVariantMap face = model->referenceSlots().first().toMap();
        QCOMPARE(face.value(QStringLiteral("images")).toList().size(), 3);
        const QVariantMap tile = face.value(QStringLiteral("images")).toList().first().toMap();
        QVERIFY(tile.value(QStringLiteral("hasThumbnail")).toBool());
        QVERIFY(!tile.value(QStringLiteral("thumbnail")).value<QImage>().isNull());

        // Removing by id removes exactly that tile.
        const QString first = face.value(QStringLiteral("images")).toList().first().toMap().value(QStringLiteral("id")).toString();
        model->removeReference(first, QStringLiteral("face"));
        QCOMPARE(held(*model, QStringLiteral("face")), 2);
        // Here 1 is the true room, 3 less the two held; above it was the lower bound for a full
        // slot.
        QCOMPARE(model->pickerLimit(), 1);
        model->requestPicker(QStringLiteral("none"));
        QCOMPARE(model->pickerLimit(), 1); // a slot that takes nothing still allows one pick
    }

    // One batch runs at a time for the whole screen, not one per slot: a pick for "style" is
    // dropped while "face" uploads, even though "style" has room.
    void picksForAnotherSlotWhileOneUploadsAreDropped()
    {
        auto model = readyScreen(QStringLiteral("image"));
        model->studio()->setSeriesID(QStringLiteral("gamma"));
        model->requestPicker(QStringLiteral("face"));
        model->takePickedFiles(pictures(1));
        // Already set when takePickedFiles returns, so the second pick below surely meets a
        // running batch.
        QCOMPARE(model->studio()->references()->uploadingField(), QStringLiteral("face"));
        QVERIFY(model->referenceSlots().first().toMap().value(QStringLiteral("isUploading")).toBool());
        QVERIFY(!model->referenceSlots().at(1).toMap().value(QStringLiteral("isUploading")).toBool());

        // Picked for another slot while the first batch runs: dropped.
        model->requestPicker(QStringLiteral("style"));
        model->takePickedFiles(pictures(2));
        QTRY_COMPARE_WITH_TIMEOUT(held(*model, QStringLiteral("face")), 1, 20000);
        QTRY_VERIFY(!model->studio()->references()->uploadingField());
        // Looked at only after the first batch has ended, when a pick that had been kept waiting
        // could have started.
        QCOMPARE(held(*model, QStringLiteral("style")), 0);

        // Once the upload ended the same pictures can be picked again.
        model->requestPicker(QStringLiteral("style"));
        model->takePickedFiles(pictures(2));
        QTRY_COMPARE_WITH_TIMEOUT(held(*model, QStringLiteral("style")), 2, 20000);
    }

    void uploadFailureShowsInTheAlertAndKeepsARunBusy()
    {
        auto model = readyScreen(QStringLiteral("image"));
        model->studio()->setSeriesID(QStringLiteral("gamma"));
        // Without nth the rule answers every upload, so both rounds below fail in the same way.
        f.fake().core().addRule(ServiceRule::on("POST", "workspace/api/generate/upload")
                                    .answer(FakeReply::json({{"error", "File too large"}}, 413)));
        const QString expected = APIError::httpError(413, QStringLiteral("File too large")).errorDescription();
        // Set by hand, with no real job behind it, to show that an upload failure leaves a running
        // generation alone.
        model->studio()->generation()->setGenerating(true); // a run is following its job
        for (int attempt = 0; attempt < 2; ++attempt) {
            model->requestPicker(QStringLiteral("face"));
            model->takePickedFiles(pictures(1));
            QTRY_COMPARE(model->alertMessage(), QVariant(expected));
            // The message has moved to the alert and the store no longer holds it, so an equal
            // failure later counts as a new one.
            QCOMPARE(model->studio()->references()->lastErrorMessage(), std::nullopt);
            QVERIFY(model->studio()->generation()->isGenerating());
            // The next round has to wait for this, because a pick made during an upload would be
            // dropped.
            QTRY_VERIFY(!model->studio()->references()->uploadingField());
            // Dismissing clears it, so the same failure shows again.
            model->dismissAlert();
            // An invalid QVariant means that there is no alert to show.
            QVERIFY(!model->alertMessage().isValid());
        }
        model->studio()->generation()->setGenerating(false);
    }

    // The pictures come to 10, nine "image" and one "gif", and all fit in the results. Of the 30
    // videos only the newest 24 are kept. The recent list is shorter and depends on the kind: four
    // pictures or two videos.
    void recentAndResultRecordsOfTheKind()
    {
        addRecords(QStringLiteral("image"), 9, 0);
        addRecords(QStringLiteral("gif"), 1, 100); // unknown kinds count as pictures
        addRecords(QStringLiteral("video"), 30, 0);
        auto image = screen(QStringLiteral("image"));
        auto video = screen(QStringLiteral("video"));
        QCOMPARE(image->recentRecords().size(), 4);
        QCOMPARE(image->resultRecords().size(), 10);
        // At 100 minutes it is the oldest picture, as the nine others are 0 to 8 minutes old.
        QCOMPARE(image->resultRecords().last()->kindRaw(), QStringLiteral("gif"));
        QCOMPARE(image->recentRecords().first()->prompt(), QStringLiteral("image 0")); // newest first
        QCOMPARE(video->recentRecords().size(), 2);
        QCOMPARE(video->resultRecords().size(), 24);
        // Counting from "video 0", the 24th is "video 23"; numbers 24 to 29 are cut off.
        QCOMPARE(video->resultRecords().last()->prompt(), QStringLiteral("video 23"));

        QSignalSpy changed(image.get(), &StudioScreenModel::itemsChanged);
        // Dated five minutes ahead, so the new record is first in the list and is the one opened
        // below.
        addRecords(QStringLiteral("image"), 1, -5);
        // Only asks for at least one signal, so the test doesn't depend on how many a single save
        // sends.
        QVERIFY(changed.count() > 0);
        QCOMPARE(image->resultRecords().size(), 11);

        // The items carry the records as QObject pointers in the same order as resultRecords, so
        // the selection must be that very object and not a copy.
        image->openItem(image->resultItems().first().value<QObject *>());
        QCOMPARE(image->studio()->selectedItem(), image->resultRecords().first());
        image->closeDetail();
        QCOMPARE(image->studio()->selectedItem(), nullptr);
    }
};

HALVERN_TEST(StudioScreenModelTest)
#include "StudioScreenModelTest.moc"
