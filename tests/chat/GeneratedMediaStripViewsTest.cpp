/*
 * Shows generated media in a tool call card inside an offscreen QML scene and checks the tiles,
 * the detail sheet and the text left once the media are gone. Both tests take the same path:
 * records go into a media store fixture, idsLine turns their ids into a tool result, the result
 * goes into a card model, and the loaded card receives that model as a property. Items are then
 * looked up by objectName with the retrying QTRY macros, because bindings and image loading can
 * finish later, while the event loop runs.
 */
#include "LibraryTestSupport.h"
#include "OffscreenQml.h"
#include "QmlScene.h"
#include "SourcePaths.h"
#include "TestRegistry.h"

#include "chat/activity/ToolCallCardModel.h"
#include "model/media/MediaFolder.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QTest>

// Links the static QML plugins in, so that the import of Halvern.Chat in the test scenes can
// resolve.
Q_IMPORT_QML_PLUGIN(Halvern_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Halvern_MediaPlugin)
Q_IMPORT_QML_PLUGIN(Halvern_UiPlugin)

using namespace halvern;
using test::minutesAfterTen;

namespace {

// Ids keep the order of the list passed in, so the caller decides in which order the card reads
// them.
QString idsLine(const QList<GeneratedMediaRecord *> &records)
{
    QStringList ids;
    for (auto *r : records)
        ids << r->id().toString(QUuid::WithoutBraces);
    return QStringLiteral("Generated %1 images.\nmedia_record_ids: %2").arg(records.size()).arg(ids.join(','));
}

// The result follows the order of the item tree, not the position on screen; a caller that needs
// left to right must sort.
QList<QQuickItem *> named(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> out;
    for (QQuickItem *item : test::allItems(root))
        if (item->objectName() == name)
            out << item;
    return out;
}

} // namespace

class GeneratedMediaStripViewsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { UserDefaults::standard().setString("app_language", "en"); }

    void theCardShowsItsMediaAsTilesSizedByTheirShape()
    {
        test::MediaStoreFixture store;
        GeneratedMediaRecord *wide = store.add("image", "succeeded", test::writePicture("wide.png", QSize(1600, 900), QColor(30, 90, 140)),
                                               minutesAfterTen(0), "wide");
        GeneratedMediaRecord *tall = store.add("image", "succeeded", test::writePicture("tall.png", QSize(600, 900), QColor(160, 90, 40)),
                                               minutesAfterTen(1), "tall");
        // This record has no file, so there is no picture to measure and its tile must keep the
        // square fallback of 190 by 190.
        GeneratedMediaRecord *running = store.add("video", "generating", "", minutesAfterTen(2), "running");
        running->setStatusDetail(QStringLiteral("Generating… 12 s"));
        store.context().save();

        ToolCallCardModel card;
        card.setName(QStringLiteral("generate_image"));
        card.setInput(QStringLiteral("{\"prompt\":\"harbour\"}"));
        // The ids are listed newest first, the reverse of the expected display, so the order of
        // the tiles cannot come from the text.
        card.setResultText(idsLine({running, tall, wide}), QStringLiteral("success"));
        test::QmlScene scene;
        QVERIFY(scene.load("import QtQuick\nimport Halvern.Chat\nToolCallCard {}\n", QSize(760, 280)));
        scene.rootItem()->setProperty("model", QVariant::fromValue<QObject *>(&card));
        QTRY_VERIFY(scene.item("generatedMediaStrip") && scene.item("generatedMediaStrip")->isVisible());
        // Oldest first; 190 pt high, 190 × ratio wide once measured, square until then.
        QList<QQuickItem *> tiles;
        // The macro evaluates the expression again at each attempt, so the assignment fetches a
        // fresh list until three tiles exist.
        QTRY_COMPARE((tiles = named(scene.rootItem(), "mediaTile")).size(), 3);
        std::sort(tiles.begin(), tiles.end(), [](QQuickItem *a, QQuickItem *b) { return a->x() < b->x(); });
        // 190 × 16 / 9 is about 337.8 and 190 × 600 / 900 about 126.7, hence the half-point
        // tolerance.
        QTRY_VERIFY(std::abs(tiles.at(0)->width() - 190 * 16.0 / 9.0) < 0.5);
        QTRY_VERIFY(std::abs(tiles.at(1)->width() - 190 * 600.0 / 900.0) < 0.5);
        QCOMPARE(tiles.at(2)->width(), 190.0);
        QCOMPARE(tiles.at(0)->height(), 190.0);
        QTest::qWait(400);
        scene.screenshot("tool-card-media-strip");

        // A click opens the detail sheet of that medium.
        test::clickCentre(tiles.at(1));
        QQuickItem *title = nullptr;
        // The search starts at the window's content item, so the sheet is found even outside the
        // card's own tree.
        QTRY_VERIFY((title = test::findItem(scene.window.contentItem(), "detailTitle")) && title->isVisible());
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    void aStripWhoseMediaWereAllDeletedSaysSo()
    {
        test::MediaStoreFixture store;
        GeneratedMediaRecord *gone = store.add("image", "succeeded", "", minutesAfterTen(0));
        ToolCallCardModel card;
        card.setName(QStringLiteral("generate_image"));
        card.setResultText(idsLine({gone}), QStringLiteral("success"));
        // The id was written into the result above, while the record still existed; now it names
        // nothing in the store.
        store.context().remove(gone);
        store.context().save();
        test::QmlScene scene;
        QVERIFY(scene.load("import QtQuick\nimport Halvern.Chat\nToolCallCard {}\n", QSize(600, 120)));
        scene.rootItem()->setProperty("model", QVariant::fromValue<QObject *>(&card));
        QTRY_VERIFY(scene.item("mediaRemoved") && scene.item("mediaRemoved")->isVisible());
        QCOMPARE(scene.item("mediaRemoved")->property("text").toString(), localized("agent.tool.media.removed"));
        scene.screenshot("tool-card-media-removed");
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }
};

HALVERN_TEST(GeneratedMediaStripViewsTest)
#include "GeneratedMediaStripViewsTest.moc"
