/*
 * Drives LibraryModel, and in one test MediaDetailModel, without any QML: records go into a
 * temporary store, the model picks them up through the installed media context, and the tests tap,
 * filter, delete and save by row number. Results are read from the model's rows and signals, from
 * the store and from the files on disk. Rows run from the newest record to the oldest, so the
 * record added last is row 0. The store fixture has to exist before the model is made, and the
 * photo saver is replaced per test where a save is run.
 */
#include "LibraryTestSupport.h"
#include "TestRegistry.h"

#include "media/MediaDecoding.h"
#include "media/library/LibraryModel.h"
#include "media/library/MediaDetailModel.h"
#include "media/library/MediaDates.h"
#include "model/media/MediaFolder.h"
#include "model/media/PhotoLibrary.h"
#include "platform/async/OneShot.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace halvern;
using test::minutesAfterTen;

// In these tests the fixture is declared before the model, so the model is destroyed first, while
// the context it reads is still installed.
class LibraryModelTest : public QObject {
    Q_OBJECT

    static QStringList prompts(const QList<GeneratedMediaRecord *> &records)
    {
        QStringList out;
        for (auto *r : records)
            out << r->prompt();
        return out;
    }

private slots:
    void filterKeepsOrderAndCountsUnknownKindsAsImages_data()
    {
        // Qt runs the test of the same name once per row added here. The empty filter lists
        // everything, and the expected prompts are in row order: gif at minute 2, video at minute
        // 1, image at minute 0.
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("all") << "" << QStringList{"gif", "video", "image"};
        QTest::newRow("image") << "image" << QStringList{"gif", "image"};
        QTest::newRow("video") << "video" << QStringList{"video"};
    }
    void filterKeepsOrderAndCountsUnknownKindsAsImages()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        test::MediaStoreFixture store;
        store.add("image", "succeeded", "a.png", minutesAfterTen(0), "image");
        store.add("video", "succeeded", "b.mp4", minutesAfterTen(1), "video");
        // A kind that is neither image nor video, and no status at all: the record must still be
        // listed, and under the image filter.
        store.add("gif", std::nullopt, "c.gif", minutesAfterTen(2), "gif");
        LibraryModel library;
        library.setFilter(filter);
        QCOMPARE(prompts(library.filteredMedia()), expected);
        QCOMPARE(library.rowCount(), expected.size());
        QCOMPARE(library.data(library.index(0), LibraryModel::PromptRole).toString(), expected.first());
    }

    void emptyStoreHasNoMediaAndTheCreateButtonOpensTheImageStudio()
    {
        test::MediaStoreFixture store;
        LibraryModel library;
        QVERIFY(!library.hasMedia());
        // Starting from another tab makes the check meaningful: the value image can then only come
        // from createImage, not from an earlier test.
        UserDefaults::standard().setString("active_tab", "library");
        library.createImage();
        QCOMPARE(UserDefaults::standard().string("active_tab").value_or(QString()), QString("image"));
    }

    void changingTheFilterEmptiesTheSelectionButKeepsSelectMode()
    {
        test::MediaStoreFixture store;
        store.add("image", "succeeded", "a.png", minutesAfterTen(0));
        store.add("image", "succeeded", "b.png", minutesAfterTen(1));
        LibraryModel library;
        library.setFilter("image");
        library.toggleSelecting();
        library.handleTap(0);
        library.handleTap(1);
        QCOMPARE(library.selectedCount(), 2);
        // Both marked records are images, so the new filter leaves no rows. hasMedia stays true
        // because it looks at the whole library, not at the filtered rows, and the count text is
        // still given, for zero.
        library.setFilter("video");
        QCOMPARE(library.selectedCount(), 0);
        QVERIFY(library.isSelecting());
        QCOMPARE(library.rowCount(), 0);
        QVERIFY(library.hasMedia());
        QCOMPARE(library.selectedCountText(), localizedFormat("library.selectedCount", {qint64(0)}));
    }

    void tapsOpenTheDetailInBrowseModeAndMarkInSelectMode()
    {
        test::MediaStoreFixture store;
        GeneratedMediaRecord *a = store.add("image", "succeeded", "a.png", minutesAfterTen(0));
        LibraryModel library;
        library.handleTap(0);
        QCOMPARE(library.selectedItem(), a);
        library.clearSelectedItem();
        library.toggleSelecting();
        // Created after select mode is switched on, so the single dataChanged counted below
        // belongs to the tap alone.
        QSignalSpy rows(&library, &QAbstractItemModel::dataChanged);
        library.handleTap(0);
        QVERIFY(library.selectedMediaIDs().contains(a->id()));
        QVERIFY(library.data(library.index(0), LibraryModel::IsMarkedRole).toBool());
        QCOMPARE(rows.count(), 1);
        QVERIFY(!library.selectedItem());
        // A second tap on a marked row takes the mark away again.
        library.handleTap(0);
        QVERIFY(library.selectedMediaIDs().isEmpty());
        library.handleTap(0);
        library.toggleSelecting(); // Done empties the selection
        QVERIFY(library.selectedMediaIDs().isEmpty());
    }

    void batchDeleteRemovesExactlyTheMarkedRecordsWithOneSaveAndThenTheirFiles()
    {
        test::MediaStoreFixture store;
        const QString keptFile = test::writeMediaFile(mediaDirectory() + "/kept.png");
        const QString goneFile = test::writeMediaFile(mediaDirectory() + "/gone.png");
        const QString alsoGone = test::writeMediaFile(mediaDirectory() + "/gone.mp4");
        store.add("image", "succeeded", "kept.png", minutesAfterTen(0), "kept");
        store.add("image", "succeeded", "gone.png", minutesAfterTen(1), "gone");
        store.add("video", "generating", "gone.mp4", minutesAfterTen(2), "running");
        LibraryModel library;
        library.toggleSelecting();
        // Rows 0 and 1 are the newest two, the running video and gone.png; kept.png at minute 0 is
        // row 2 and stays unmarked.
        library.handleTap(0);
        library.handleTap(1);
        library.setShowingBatchDelete(true);
        // The spies start after the three add calls, which save once each. Deleting two records
        // must then give one save in total, and the rows must leave by row removal, since a model
        // reset would discard the view's state.
        QSignalSpy saves(&store.context(), &ModelContext::didSave);
        QSignalSpy resets(&library, &QAbstractItemModel::modelReset);
        library.deleteSelected();
        QCOMPARE(saves.count(), 1);
        QCOMPARE(prompts(library.media()), QStringList{"kept"});
        QCOMPARE(resets.count(), 0);
        QVERIFY(!library.isSelecting());
        QVERIFY(!library.showingBatchDelete());
        QVERIFY(library.selectedMediaIDs().isEmpty());
        QVERIFY(QFile::exists(keptFile));
        QVERIFY(!QFile::exists(goneFile));
        // The video was still generating, yet its file is removed with its record just the same.
        QVERIFY(!QFile::exists(alsoGone));
    }

    void aFailedSaveKeepsEveryFileAndTheRecords_data()
    {
        QTest::addColumn<bool>("batch");
        QTest::newRow("single") << false;
        QTest::newRow("batch") << true;
    }
    void aFailedSaveKeepsEveryFileAndTheRecords()
    {
        QFETCH(bool, batch);
        test::MediaStoreFixture store;
        const QString file = test::writeMediaFile(mediaDirectory() + "/keep.png");
        GeneratedMediaRecord *record = store.add("image", "succeeded", "keep.png", minutesAfterTen(0));
        LibraryModel library;
        // Switched on only now, because adding the record needs a working save. From here a delete
        // has to undo its change when the commit throws, and may touch the file only after a
        // successful save.
        store.failSaves(true);
        if (batch) {
            library.toggleSelecting();
            library.handleTap(0);
            library.deleteSelected();
        } else {
            library.requestDelete(0);
            QCOMPARE(library.deleteCandidate(), record);
            library.deleteConfirmed();
            // The question closes even though the delete failed; the candidate is not kept for
            // another try.
            QVERIFY(!library.deleteCandidate());
        }
        // The record has to be back as it was: listed, not flagged as deleted, and with a location
        // that still resolves to the same file.
        store.failSaves(false);
        QVERIFY(QFile::exists(file));
        QCOMPARE(library.rowCount(), 1);
        QVERIFY(!record->isDeleted());
        QCOMPARE(resolveMediaURL(record->location())->toLocalFile(), file);
    }

    void singleDeleteOfAGeneratingRecordRemovesItLikeAnyOther()
    {
        test::MediaStoreFixture store;
        // The location is empty, so this delete has no file to remove and must still succeed.
        store.add("video", "generating", "", minutesAfterTen(0));
        LibraryModel library;
        library.requestDelete(0);
        library.deleteConfirmed();
        QCOMPARE(library.rowCount(), 0);
        QVERIFY(!library.hasMedia());
        // Asks the store itself, as an empty list in the model alone would not prove that the
        // record is gone.
        QVERIFY(store.context().fetch<GeneratedMediaRecord>().isEmpty());
    }

    void cancellingADeleteKeepsTheSelection()
    {
        test::MediaStoreFixture store;
        store.add("image", "succeeded", "a.png", minutesAfterTen(0));
        LibraryModel library;
        library.toggleSelecting();
        library.handleTap(0);
        // Opening and closing the question without deleteSelected is the batch form of cancelling,
        // and the mark must outlast it. The single question is then raised while select mode is
        // still on.
        library.setShowingBatchDelete(true);
        library.setShowingBatchDelete(false);
        QCOMPARE(library.selectedCount(), 1);
        library.requestDelete(0);
        library.cancelDelete();
        QVERIFY(!library.deleteCandidate());
        QCOMPARE(library.rowCount(), 1);
    }

    void rowsFollowTheStoreRowByRow()
    {
        test::MediaStoreFixture store;
        GeneratedMediaRecord *older = store.add("image", "generating", "", minutesAfterTen(0), "older");
        LibraryModel library;
        QSignalSpy inserted(&library, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&library, &QAbstractItemModel::rowsRemoved);
        QSignalSpy resets(&library, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&library, &QAbstractItemModel::dataChanged);
        // The argument at index 1 of rowsInserted is the first new row. The newer record goes in
        // at row 0 and pushes the older one to row 1, where the later checks expect it.
        store.add("video", "generating", "", minutesAfterTen(5), "newer");
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 0);
        QCOMPARE(prompts(library.filteredMedia()), (QStringList{"newer", "older"}));

        // Progress text is the tile's own business: the list does not redraw for it.
        older->setStatusDetail(QStringLiteral("12 s"));
        store.context().save();
        QCOMPARE(changed.count(), 0);

        // A finished job redraws its own row only.
        older->setGenerationStatusRaw(QStringLiteral("succeeded"));
        // Checked before the save: the change of status reaches the list as soon as it is set on
        // the record.
        QCOMPARE(changed.count(), 1);
        // Arguments 0 and 1 of dataChanged are the top left and bottom right index. Both on row 1
        // means that row 0, the newer record, is not redrawn.
        QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), 1);
        QCOMPARE(changed.first().at(1).value<QModelIndex>().row(), 1);
        store.context().save();

        store.context().remove(older);
        store.context().save();
        // Still no reset after an insert, a change and a removal, so a view can keep its scroll
        // position and its cells.
        QCOMPARE(removed.count(), 1);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(library.rowCount(), 1);
    }

    void statusLines_data()
    {
        // An invalid QVariant stands for a record without a status. An empty key means that no
        // status text applies and the line shows the creation date instead, as for a succeeded
        // record.
        QTest::addColumn<QVariant>("status");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("key");
        QTest::newRow("generating") << QVariant("generating") << "generating" << "media.status.generating";
        QTest::newRow("failed") << QVariant("failed") << "failed" << "media.status.failed";
        QTest::newRow("missing reads as succeeded") << QVariant() << "succeeded" << "";
        QTest::newRow("unknown reads as succeeded") << QVariant("paused") << "succeeded" << "";
    }
    void statusLines()
    {
        QFETCH(QVariant, status);
        QFETCH(QString, raw);
        QFETCH(QString, key);
        test::MediaStoreFixture store;
        store.add("image", status.isValid() ? std::optional<QString>(status.toString()) : std::nullopt, "a.png",
                  minutesAfterTen(0));
        LibraryModel library;
        QCOMPARE(library.data(library.index(0), LibraryModel::StatusRole).toString(), raw);
        const QString text = library.data(library.index(0), LibraryModel::StatusTextRole).toString();
        QCOMPARE(text, key.isEmpty() ? mediaDateText(minutesAfterTen(0)) : localized(key));
    }

    void datesFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("dateTime");
        // The time is minutesAfterTen(5), hence 10:05. Only the English form has the AM marker,
        // and that is where the unusual space can occur.
        QTest::newRow("en") << "en" << "Dec 17, 2026" << "Dec 17, 2026, 10:05 AM";
        QTest::newRow("de") << "de" << "17. Dez. 2026" << "17. Dez. 2026, 10:05";
        QTest::newRow("ja") << "ja" << "2026年12月17日" << "2026年12月17日 10:05";
    }
    void datesFollowTheLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, date);
        QFETCH(QString, dateTime);
        const QDateTime when = minutesAfterTen(5);
        QCOMPARE(mediaDateText(when, language), date);
        // ICU joins with narrow spaces in some languages; compare with plain spaces.
        QString full = mediaDateTimeText(when, language);
        full.replace(QChar(0x202F), QLatin1Char(' '));
        QCOMPARE(full, dateTime);
    }

    // A live switch of the interface language rewrites the dates shown, in the grid and in the
    // detail sheet, as every other text is rewritten.
    void shownDatesFollowALiveLanguageSwitch_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("dateTime");
        QTest::newRow("English to German") << "en" << "de" << "17. Dez. 2026" << "17. Dez. 2026, 10:00";
        QTest::newRow("German to Japanese") << "de" << "ja" << "2026年12月17日" << "2026年12月17日 10:00";
    }
    void shownDatesFollowALiveLanguageSwitch()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, date);
        QFETCH(QString, dateTime);
        UserDefaults::standard().setString(QStringLiteral("app_language"), from);
        test::MediaStoreFixture store;
        GeneratedMediaRecord *record = store.add("image", "succeeded", "a.png", minutesAfterTen(0));
        LibraryModel library;
        MediaDetailModel detail;
        detail.setItem(record);
        // Read while the first language is in force. Comparing it later with the new date proves
        // that the text changed, not just that a signal was sent.
        const QString before = library.data(library.index(0), LibraryModel::StatusTextRole).toString();
        // Both spies come after setItem, so that its own itemChanged is not mistaken for the one
        // caused by the language switch.
        QSignalSpy rows(&library, &QAbstractItemModel::dataChanged);
        QSignalSpy sheet(&detail, &MediaDetailModel::itemChanged);
        UserDefaults::standard().setString(QStringLiteral("app_language"), to);
        // No event loop runs between the switch and these checks, so both models must react within
        // the setString call itself.
        QVERIFY(!rows.isEmpty());
        // Argument 2 of dataChanged lists the changed roles. A view refreshes only the listed
        // ones, so the dates would stay in the old language without StatusTextRole.
        QVERIFY(rows.last().at(2).value<QList<int>>().contains(LibraryModel::StatusTextRole));
        QCOMPARE(library.data(library.index(0), LibraryModel::StatusTextRole).toString(), date);
        QVERIFY(before != date);
        QVERIFY(!sheet.isEmpty());
        QString full = detail.createdText();
        full.replace(QChar(0x202F), QLatin1Char(' '));
        QCOMPARE(full, dateTime);
        // The setting is shared by the whole process, so English is put back for the tests that
        // follow.
        UserDefaults::standard().setString(QStringLiteral("app_language"), QStringLiteral("en"));
    }

    void savingDisablesEverySaveEntryUntilItEnds()
    {
        test::MediaStoreFixture store;
        store.add("image", "succeeded", "a.png", minutesAfterTen(0));
        store.add("image", "generating", "", minutesAfterTen(1));
        store.add("image", "failed", "", minutesAfterTen(2));
        LibraryModel library;
        // Newest first: failed, generating, succeeded.
        QCOMPARE(library.canSave(0), false);
        QCOMPARE(library.canSave(1), false);
        QCOMPARE(library.canSave(2), true);

        // Holds the fake save open: the saver waits on it until the test sets a value, so the
        // state during a save can be examined. Setting true makes the save fail, and false would
        // let it succeed.
        OneShot<bool> release;
        QStringList asked;
        // The lambda refers to release and asked on this stack frame, so the run has to finish
        // before the test returns. Waiting for isSaving to become false takes care of that.
        installPhotoSaver([&](QString location, MediaKind) -> QCoro::Task<QString> {
            asked << location;
            QCoro::Task<bool> wait = release.wait();
            const bool fails = co_await wait;
            if (fails)
                throw PhotoLibrarySaveError(PhotoLibrarySaveError::Case::downloadFailed);
            co_return QStringLiteral("/saved");
        });
        library.saveToPhotos(2);
        QVERIFY(library.isSaving());
        // Row 2 could be saved a moment ago. While a save runs both canSave and the role that
        // views read must say no, even for a succeeded record.
        QCOMPARE(library.canSave(2), false);
        QVERIFY(!library.data(library.index(2), LibraryModel::CanSaveRole).toBool());
        library.saveToPhotos(2); // ignored while one runs
        // One entry only: the second request never reached the saver, and it is dropped, not
        // queued.
        QCOMPARE(asked, QStringList{"a.png"});
        release.set(true);
        QTRY_VERIFY(!library.isSaving());
        QCOMPARE(library.saveMessage().value_or(QString()),
                 PhotoLibrarySaveError(PhotoLibrarySaveError::Case::downloadFailed).localizedDescription());
        // A failed save does not block the record; it can be saved again at once, with the message
        // still showing.
        QVERIFY(library.canSave(2));
        library.dismissSaveMessage();
        QVERIFY(!library.saveMessage());
    }

    void aSuccessfulSaveSaysSaved()
    {
        test::MediaStoreFixture store;
        store.add("video", "succeeded", "v.mp4", minutesAfterTen(0));
        LibraryModel library;
        // Starts as image, so that finding video afterwards proves the record's kind was passed to
        // the saver.
        MediaKind kind = MediaKind::image;
        installPhotoSaver([&](QString, MediaKind k) -> QCoro::Task<QString> {
            kind = k;
            co_return QStringLiteral("/saved");
        });
        library.saveToPhotos(0);
        QTRY_VERIFY(library.saveMessage().has_value());
        // The message is the fixed localized text; the path returned by the saver does not appear
        // in it.
        QCOMPARE(*library.saveMessage(), localized("library.saved"));
        QCOMPARE(kind, MediaKind::video);
    }

    // The library's Save to Pictures with the real save: an error page stored as "page.png" is
    // refused with a clear reason and nothing lands in the Pictures folder.
    void savingAFileThatIsNoMediaSaysSo()
    {
        test::MediaStoreFixture store;
        const QString page = QDir(mediaDirectory(true)).filePath(QStringLiteral("page.png"));
        QFile file(page);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The content opens with the PNG signature, so neither the file name nor the first bytes
        // give it away. Only an attempt to decode the picture does.
        file.write("\x89PNG\r\n\x1a\n<!DOCTYPE html><html><body>Sign in</body></html>");
        file.close();
        store.add("image", "succeeded", "page.png", minutesAfterTen(0));
        // An empty function selects the real save in place of a test's own saver.
        installPhotoSaver({});
        installMediaDecoding();
        LibraryModel library;
        library.saveToPhotos(0);
        QTRY_VERIFY(library.saveMessage().has_value());
        QCOMPARE(*library.saveMessage(), localized("photo.error.notMedia"));
        QVERIFY(!library.isSaving());
        // Hidden files are listed too, so a leftover partial copy under a dotted name would also
        // be noticed. The check relies on the folder being empty beforehand.
        QVERIFY(QDir(photoLibraryFolder(MediaKind::image)).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
};

HALVERN_TEST(LibraryModelTest)
#include "LibraryModelTest.moc"
