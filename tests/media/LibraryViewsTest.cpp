/*
 * Runs the library screen and the detail view as real QML over a temporary store, in an offscreen
 * window. Items are found by object name, clicked or sent keys, and the outcome is checked twice:
 * in what is shown and in the LibraryModel read from the view's library property. The store has to
 * be filled before or while the view is up, and changes on screen are awaited, because layout and
 * bindings may need the event loop. The tests end by requiring that QML gave no warnings, and
 * several leave a screenshot.
 */
#include "CardKeys.h"
#include "LibraryTestSupport.h"
#include "OffscreenQml.h"
#include "QmlScene.h"
#include "SourcePaths.h"
#include "TestRegistry.h"

#include "media/library/LibraryModel.h"
#include "model/media/MediaFolder.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QTest>
#include <QSignalSpy>

// Statically linked QML modules are registered only if their plugin is referenced from C++.
// Without these lines the imports of Halvern.Ui and Halvern.Media could not be resolved in such a
// build.
Q_IMPORT_QML_PLUGIN(Halvern_UiPlugin)
Q_IMPORT_QML_PLUGIN(Halvern_MediaPlugin)

using namespace halvern;
using test::minutesAfterTen;

namespace {

using test::writePicture;

QString fixture(const QString &name)
{
    // Gives a complete file URL, whereas writePicture returns a bare name inside the media folder.
    // Records can carry either form as their location.
    return QUrl::fromLocalFile(test::fixturesDir() + QStringLiteral("/media/") + name).toString();
}

// False both for an item that is hidden, itself or through a parent, and for one that does not
// exist. A negated check therefore also passes when the item was never created.
bool shown(QQuickItem *from, const QString &name)
{
    QQuickItem *item = test::findItem(from, name);
    return item && item->isVisible();
}

// One record for each look a cell can have: picture, video, failed and generating. The newest
// comes first on screen, so the dunes are row 0 and the lake is row 4.
void fillStore(test::MediaStoreFixture &store)
{
    store.add("image", "succeeded", writePicture("lake.png", QSize(800, 600), QColor(40, 110, 160)), minutesAfterTen(0),
              "A quiet lake at dawn, mist over the water, pine trees on the far shore");
    store.add("video", "succeeded", fixture("landscape.mp4"), minutesAfterTen(1), "Test pattern turning slowly");
    store.add("image", "failed", "", minutesAfterTen(2), "A red fox in the snow");
    GeneratedMediaRecord *running = store.add("video", "generating", "", minutesAfterTen(3), "Waves on a beach at sunset");
    running->setStatusDetail(QStringLiteral("Generating… 42 s"));
    // The progress text was set after add had already saved the record, so it needs a save of its
    // own.
    store.context().save();
    store.add("image", "succeeded", writePicture("dune.png", QSize(600, 900), QColor(200, 150, 80)), minutesAfterTen(4),
              "Sand dunes");
}

// `count` failed pictures, "Record 0" the oldest, a minute apart, saved at once.
void addNumberedRecords(test::MediaStoreFixture &store, int count)
{
    for (int n = 0; n < count; ++n)
        store.add("image", "failed", "", minutesAfterTen(n), QStringLiteral("Record %1").arg(n), false);
    store.context().save();
}

// The shown items below `root` with that name.
QList<QQuickItem *> shownNamed(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    // A std::function, because a lambda held in an auto variable could not call itself by name. It
    // follows the visual children, which is where a view's cells hang.
    const std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (item->objectName() == name && item->isVisible())
            found << item;
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    walk(root);
    return found;
}

// The library screen over the store, shown until its first cell is laid out.
LibraryModel *loadGrid(test::QmlScene &scene, QSize size)
{
    if (!scene.load("import QtQuick\nimport Halvern.Media\nLibraryView {}\n", size))
        return nullptr;
    // Needs at least one record in the store: an empty library shows no cell, and the wait would
    // run out after five seconds. Callers check for null, which covers a failed load and a timeout
    // alike.
    if (!QTest::qWaitFor([&] { return shown(scene.rootItem(), "cellButton"); }, 5000))
        return nullptr;
    return scene.rootItem()->property("library").value<LibraryModel *>();
}

} // namespace

class LibraryViewsTest : public QObject {
    Q_OBJECT

    static constexpr QSize windowSize{900, 640};

private slots:
    void initTestCase() { UserDefaults::standard().setString("app_language", "en"); }

    void emptyLibraryShowsTheIllustrationAndNoToolbarButton()
    {
        test::MediaStoreFixture store;
        test::QmlScene scene;
        QVERIFY(scene.load("import QtQuick\nimport Halvern.Media\nLibraryView {}\n", windowSize));
        QTRY_VERIFY(shown(scene.rootItem(), "emptyLibrary"));
        QVERIFY(!shown(scene.rootItem(), "selectButton"));
        QVERIFY(!shown(scene.rootItem(), "filterBar"));
        // Set to another tab first, so that image can only be the work of the click.
        UserDefaults::standard().setString("active_tab", "library");
        test::clickCentre(scene.item("createImageButton"));
        QCOMPARE(UserDefaults::standard().string("active_tab").value_or(QString()), QString("image"));
        scene.screenshot("library-empty");
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    void gridShowsEveryRecordWithItsStatusLine()
    {
        test::MediaStoreFixture store;
        fillStore(store);
        test::QmlScene scene;
        QVERIFY(scene.load("import QtQuick\nimport Halvern.Media\nLibraryView {}\n", windowSize));
        QTRY_VERIFY(shown(scene.rootItem(), "libraryGrid"));
        QVERIFY(shown(scene.rootItem(), "selectButton"));
        QVERIFY(!shown(scene.rootItem(), "emptyLibrary"));
        // The status lines come with the cells, which may be laid out later than the grid itself.
        QTRY_VERIFY(shown(scene.rootItem(), "cellStatus"));
        QTest::qWait(400); // let the pictures decode for the screenshot
        scene.screenshot("library-grid");
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    void aFilterWithoutMatchesShowsItsPlaceholderUnderTheFilter()
    {
        test::MediaStoreFixture store;
        store.add("image", "succeeded", "a.png", minutesAfterTen(0));
        test::QmlScene scene;
        QVERIFY(scene.load("import QtQuick\nimport Halvern.Media\nLibraryView {}\n", windowSize));
        auto *library = scene.rootItem()->property("library").value<LibraryModel *>();
        QVERIFY(library);
        // The library still holds an image, so the screen has to keep its filter bar and select
        // button and show a placeholder different from the one for an empty library.
        library->setFilter("video");
        QTRY_VERIFY(shown(scene.rootItem(), "filterEmpty"));
        QVERIFY(shown(scene.rootItem(), "filterBar"));
        QVERIFY(shown(scene.rootItem(), "selectButton"));
        QVERIFY(!shown(scene.rootItem(), "libraryGrid"));
        scene.screenshot("library-filter-empty");
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    void selectModeMarksCellsAndShowsTheBar()
    {
        test::MediaStoreFixture store;
        fillStore(store);
        test::QmlScene scene;
        LibraryModel *library = loadGrid(scene, windowSize);
        QVERIFY(library);
        test::clickCentre(scene.item("selectButton"));
        QVERIFY(library->isSelecting());
        QTRY_VERIFY(shown(scene.rootItem(), "selectionBar"));
        // Nothing is marked yet, so there is nothing to delete; the button becomes available with
        // the first mark. The cells' own action buttons give way while selecting.
        QVERIFY(!scene.item("batchDeleteButton")->isEnabled());
        QVERIFY(!shown(scene.rootItem(), "actionsButton"));
        // A click on the cell (the badge lets it through) marks it.
        QQuickItem *cell = scene.item("cellButton");
        test::clickCentre(cell);
        QCOMPARE(library->selectedCount(), 1);
        QTRY_VERIFY(shown(scene.rootItem(), "selectionTint"));
        QCOMPARE(scene.item("selectedCount")->property("text").toString(), localizedFormat("library.selectedCount", {qint64(1)}));
        QVERIFY(scene.item("batchDeleteButton")->isEnabled());
        QTest::qWait(300);
        scene.screenshot("library-select-mode");
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    void aClickInBrowseModeOpensTheDetailSheet()
    {
        test::MediaStoreFixture store;
        fillStore(store);
        test::QmlScene scene;
        LibraryModel *library = loadGrid(scene, windowSize);
        QVERIFY(library);
        test::clickCentre(scene.item("cellButton"));
        QVERIFY(library->selectedItem());
        // The search starts at the window's content item, the root of everything in the window, so
        // it also finds a sheet laid over the loaded view.
        QTRY_VERIFY(shown(scene.window.contentItem(), "detailTitle"));
        test::clickCentre(test::findItem(scene.window.contentItem(), "closeButton"));
        // Closing the sheet has to clear the model's item too. Otherwise the model would still
        // name a record as open after the sheet has gone.
        QTRY_VERIFY(!library->selectedItem());
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    // Both delete questions are the confirmation card: Cancel left of the highlighted Delete,
    // Return deletes unless Tab put the keyboard on Cancel, which it then presses.
    void deleteQuestionsAnswerTheKeys_data()
    {
        QTest::addColumn<bool>("selected"); // the selection's question, else one record's
        QTest::addColumn<bool>("onCancel");
        // How many of the two records remain: 1 after a delete, 2 when Cancel was pressed.
        QTest::addColumn<int>("left");
        QTest::newRow("one record, Return") << false << false << 1;
        QTest::newRow("one record, on Cancel") << false << true << 2;
        QTest::newRow("the selection, Return") << true << false << 1;
        QTest::newRow("the selection, on Cancel") << true << true << 2;
    }
    void deleteQuestionsAnswerTheKeys()
    {
        QFETCH(bool, selected);
        QFETCH(bool, onCancel);
        QFETCH(int, left);
        test::MediaStoreFixture store;
        addNumberedRecords(store, 2);
        test::QmlScene scene;
        LibraryModel *library = loadGrid(scene, windowSize);
        QVERIFY(library);
        QTRY_COMPARE(library->count(), 2);
        if (selected) {
            // The selection's question needs a marked record first, whereas requestDelete names
            // its record by row and needs no select mode.
            library->toggleSelecting();
            library->handleTap(0);
            QCOMPARE(library->selectedCount(), 1);
            library->setShowingBatchDelete(true);
        } else {
            library->requestDelete(0);
        }
        // The two questions use different object names for their buttons, so answering the wrong
        // card would be noticed.
        const QString cancel = selected ? QStringLiteral("cancelDeleteSelected") : QStringLiteral("cancelDeleteOne");
        const QString action = selected ? QStringLiteral("confirmDeleteSelected") : QStringLiteral("confirmDeleteOne");
        // Returns an empty text when the card behaved as expected, otherwise the reason, which
        // becomes the failure message.
        const QString failure = test::answerFromKeys(scene.window, cancel, action, onCancel);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QTRY_VERIFY(!test::findItem(scene.window.contentItem(), action, true));
        QTRY_COMPARE(library->count(), left);
        // Both flags must be down after either answer. One left set would mean the model still has
        // a question open although its card is gone.
        QVERIFY(!library->deleteCandidate() && !library->showingBatchDelete());
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    // A narrower window has fewer columns: the records flow into more rows, each shown once at
    // its place.
    void aNarrowerWindowReflowsTheRecords()
    {
        test::MediaStoreFixture store;
        addNumberedRecords(store, 5);
        test::QmlScene scene;
        LibraryModel *library = loadGrid(scene, windowSize);
        QVERIFY(library);
        QQuickItem *grid = scene.item("libraryGrid");
        // Keyed by the prompt, which is unique here, so five entries mean that all five records
        // are laid out. Places are relative to the grid, which makes rows and columns comparable.
        const auto placesByPrompt = [&] {
            QMap<QString, QPointF> places;
            for (QQuickItem *prompt : shownNamed(grid, "cellPrompt"))
                places.insert(prompt->property("text").toString(), prompt->mapToItem(grid, QPointF(0, 0)));
            return places;
        };
        QTRY_COMPARE(grid->property("columns").toInt(), 4);
        QTRY_COMPARE(placesByPrompt().size(), 5);
        // Tall enough for the extra rows to be on screen, since a cell that is not laid out would
        // be missing from the map. The root item is sized separately so that the grid sees the new
        // width.
        scene.window.resize(500, 1200);
        scene.rootItem()->setSize(QSizeF(500, 1200));
        QTRY_COMPARE(grid->property("columns").toInt(), 2);
        // The grid's count is rows of cells, not records: five records at two to a row make three
        // rows, the last one half empty.
        QTRY_COMPARE(grid->property("count").toInt(), 3);
        QTRY_COMPARE(placesByPrompt().size(), 5);
        // Taken once the layout has settled. The expected picture is 4 and 3, then 2 and 1, then 0
        // alone, so Record 2 must sit directly below Record 4.
        const QMap<QString, QPointF> places = placesByPrompt();
        // Newest first, two to a row.
        QCOMPARE(places.value("Record 4").y(), places.value("Record 3").y());
        QVERIFY(places.value("Record 4").x() < places.value("Record 3").x());
        QVERIFY(places.value("Record 2").y() > places.value("Record 3").y());
        QCOMPARE(places.value("Record 2").x(), places.value("Record 4").x());
        QVERIFY(places.value("Record 0").y() > places.value("Record 1").y());
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    // Rows scrolled out are handed to rows scrolled in: after a scroll through a long library
    // every cell shows the record of its place, a click opens that record, and the cells made
    // are about as many as a screen shows.
    void scrolledCellsShowAndOpenTheirOwnRecords()
    {
        test::MediaStoreFixture store;
        addNumberedRecords(store, 80);
        test::QmlScene scene;
        LibraryModel *library = loadGrid(scene, windowSize);
        QVERIFY(library);
        QQuickItem *grid = scene.item("libraryGrid");
        // Looks the role number up by its name, the same name the QML cells use.
        const int recordRole = library->roleNames().key("record");
        // The cell is the parent of its button and carries the record and recordIndex properties
        // read below. Cells that are not visible themselves are left out.
        const auto cells = [&] {
            QList<QQuickItem *> found;
            for (QQuickItem *button : shownNamed(grid, "cellButton"))
                if (button->parentItem()->isVisible())
                    found << button->parentItem();
            return found;
        };
        // Moves down in small steps so that rows keep leaving and entering. The content starts at
        // minus the top margin, so y = 0 is the very top, and the height is read anew each time
        // because a view may revise its estimate while scrolling.
        for (double y = 0; y < grid->property("contentHeight").toDouble(); y += 150) {
            grid->setProperty("contentY", y - grid->property("topMargin").toDouble());
            // Lets the event loop run, so that the view can hand over its cells before the next
            // step.
            QTest::qWait(1);
        }
        QMetaObject::invokeMethod(grid, "positionViewAtEnd");
        QTest::qWait(50);
        const QList<QQuickItem *> shownCells = cells();
        QVERIFY(!shownCells.isEmpty());
        // Of 80 records fewer than 40 may have a visible cell; more would mean that cells pile up
        // as the list is scrolled.
        QVERIFY2(shownCells.size() < 40, qPrintable(QString::number(shownCells.size())));
        QQuickItem *last = nullptr;
        QQuickItem *inView = nullptr;
        for (QQuickItem *cell : shownCells) {
            const int row = cell->property("recordIndex").toInt();
            auto *record = qvariant_cast<GeneratedMediaRecord *>(library->data(library->index(row), recordRole));
            QVERIFY(record);
            // A reused cell could keep the record of its former place, so its record and its
            // prompt are both compared with what the model holds for its row.
            QCOMPARE(cell->property("record").value<QObject *>(), record);
            QCOMPARE(test::findItem(cell, "cellPrompt")->property("text").toString(), record->prompt());
            if (row == library->count() - 1)
                last = cell;
            const QRectF place = cell->mapRectToItem(grid, QRectF(0, 0, cell->width(), cell->height()));
            // Wants a cell entirely in view, so that a click on its centre hits it. With four
            // columns at this width, a remainder of 2 is the third column (row 78 = 4 * 19 + 2),
            // so a click that opened the first record of the row would be caught.
            if (place.top() >= 0 && place.bottom() <= grid->height() && row % 4 == 2)
                inView = cell;
        }
        QVERIFY(last);
        // The last row holds the oldest record, so reaching it proves that the scroll went to the
        // very end.
        QCOMPARE(test::findItem(last, "cellPrompt")->property("text").toString(), QStringLiteral("Record 0"));
        QVERIFY(inView);
        test::clickCentre(test::findItem(inView, "cellButton"));
        QCOMPARE(library->selectedItem(), inView->property("record").value<QObject *>());
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }
};

// Shows the detail view on its own, without the library around it: the record is handed in through
// the item property after loading.
class MediaDetailViewsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { UserDefaults::standard().setString("app_language", "en"); }

    void looks_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("location");
        // The object name of the one preview expected. An empty name means that none of the three
        // may show, as for a video that succeeded but has no location; that one offers no actions
        // either.
        QTest::addColumn<QString>("preview");
        QTest::addColumn<bool>("actions");
        QTest::newRow("generating") << "video" << "generating" << "" << "statusBox" << false;
        QTest::newRow("failed") << "image" << "failed" << "" << "statusBox" << false;
        QTest::newRow("image") << "image" << "succeeded" << "picture" << "imagePreview" << true;
        QTest::newRow("video") << "video" << "succeeded" << "landscape.mp4" << "videoStack" << true;
        QTest::newRow("video without location") << "video" << "succeeded" << "" << "" << false;
    }
    void looks()
    {
        QFETCH(QString, kind);
        QFETCH(QString, status);
        QFETCH(QString, location);
        QFETCH(QString, preview);
        QFETCH(bool, actions);
        test::MediaStoreFixture store;
        QString stored = location;
        // The word picture is only a marker: a new image is written and its bare name stored. Any
        // other text that is not empty names a file among the fixtures.
        if (location == "picture")
            stored = writePicture("harbour.png", QSize(1200, 800), QColor(30, 90, 140));
        else if (!location.isEmpty())
            stored = fixture(location);
        GeneratedMediaRecord *record = store.add(kind, status, stored, minutesAfterTen(0),
                                                 "A harbour at night, boats with lanterns, long exposure");
        if (status == "failed")
            record->setFailureReason(QStringLiteral("The service refused the prompt."));
        test::QmlScene scene;
        QVERIFY(scene.load("import QtQuick\nimport Halvern.Media\nMediaDetailView {}\n", QSize(640, 720)));
        scene.rootItem()->setProperty("item", QVariant::fromValue<QObject *>(record));
        if (!preview.isEmpty())
            QTRY_VERIFY(shown(scene.rootItem(), preview));
        // The previews exclude each other, so the other two must stay hidden once the expected one
        // is up.
        for (const QString &name : {QStringLiteral("statusBox"), QStringLiteral("imagePreview"), QStringLiteral("videoStack")})
            if (name != preview)
                QVERIFY2(!shown(scene.rootItem(), name), qPrintable(name));
        QCOMPARE(shown(scene.rootItem(), "primaryActions"), actions);
        QVERIFY(shown(scene.rootItem(), "closeButton"));
        QCOMPARE(scene.item("factStatus")->property("text").toString(), localized("media.status." + status));
        if (status == "failed")
            QCOMPARE(scene.item("statusBoxDetail")->property("text").toString(), QString("The service refused the prompt."));
        QTest::qWait(500);
        // Spaces in the row's name become hyphens, as in detail-video-without-location.
        scene.screenshot("detail-" + QString(QTest::currentDataTag()).replace(' ', '-'));
        // The test machine has no sound server; the video's audio back end says so once.
        QStringList warnings = scene.warnings();
        warnings.removeIf([](const QString &w) { return w.startsWith("PulseAudioService: pa_context_connect() failed"); });
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

    void reuseClosesAndCopyShowsTheToast()
    {
        test::MediaStoreFixture store;
        GeneratedMediaRecord *record = store.add("image", "succeeded", "a.png", minutesAfterTen(0), "a lighthouse");
        test::QmlScene scene;
        QVERIFY(scene.load("import QtQuick\nimport Halvern.Media\nMediaDetailView {}\n", QSize(640, 720)));
        scene.rootItem()->setProperty("item", QVariant::fromValue<QObject *>(record));
        test::clickCentre(scene.item("copyButton"));
        QTRY_VERIFY(shown(scene.rootItem(), "copiedToast"));
        scene.screenshot("detail-copied");
        // The signal is declared in QML and has no C++ member to point to, so the spy needs the
        // text form.
        QSignalSpy dismissed(scene.rootItem(), SIGNAL(dismissed()));
        test::clickCentre(scene.item("reuseButton"));
        // Checked without waiting: the view must ask to be closed within the click itself, and
        // only once.
        QCOMPARE(dismissed.count(), 1);
        QCOMPARE(UserDefaults::standard().string("active_tab").value_or(QString()), QString("image"));
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }
};

HALVERN_TEST(LibraryViewsTest)
HALVERN_TEST(MediaDetailViewsTest)
#include "LibraryViewsTest.moc"
