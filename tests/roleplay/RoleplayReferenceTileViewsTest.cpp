/*
 * Loads two reference tiles in an offscreen QML scene and checks which of their two child items,
 * picture or spinner, is visible. The first tile's picture is put into the static image cache
 * beforehand; the second has no cached picture and no account to fetch one with.
 */
#include "QmlScene.h"
#include "SamplePicture.h"
#include "TestRegistry.h"

#include "roleplay/images/RoleplayReferenceThumbnailLoader.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QTest>

// Statically linked QML modules have to be imported by name, or the import lines of the scene
// below would not resolve.
Q_IMPORT_QML_PLUGIN(Halvern_UiPlugin)
Q_IMPORT_QML_PLUGIN(Halvern_RoleplayPlugin)

using namespace halvern;

// The reference tile offscreen: a picture already decoded shows at once; one that cannot be
// fetched (nobody is signed in here) keeps the spinner, with no warning either way.
class RoleplayReferenceTileViewsTest : public QObject {
    Q_OBJECT

private slots:
    void tilesShowThePictureOrKeepWaiting()
    {
        QImage picture;
        QVERIFY(picture.loadFromData(test::samplePortraitPNG(228)));
        // Must come before the scene loads, so that the tile finds the picture as soon as its ids
        // are set.
        RoleplayReferenceThumbnailLoader::imageCache().insert("ref-shown", std::make_shared<const QImage>(picture), 0);
        test::QmlScene scene;
        QVERIFY(scene.load(R"(
import QtQuick
import Halvern.Roleplay
Row {
    spacing: 12
    padding: 12
    RoleplayReferenceThumbnail { objectName: "shown"; roleID: "r1"; referenceID: "ref-shown" }
    RoleplayReferenceThumbnail { objectName: "waiting"; roleID: "r1"; referenceID: "ref-unreachable" }
}
)", QSize(200, 100)));
        QQuickItem *shown = scene.item("shown");
        QQuickItem *waiting = scene.item("waiting");
        QVERIFY(shown && waiting);
        // The scene sets no size, so this is the tile's default.
        QCOMPARE(shown->width(), 76.0);
        QTRY_VERIFY(test::findItem(shown, "referencePicture")->isVisible());
        QVERIFY(!test::findItem(shown, "referenceLoading")->isVisible());
        // Leaves the second tile time to react to its failed load; checked at once, the spinner
        // would prove little.
        QTest::qWait(100);
        QVERIFY(test::findItem(waiting, "referenceLoading")->isVisible());
        QVERIFY(!test::findItem(waiting, "referencePicture")->isVisible());
        scene.screenshot("roleplay-reference-tiles");
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }
};

HALVERN_TEST(RoleplayReferenceTileViewsTest)
#include "RoleplayReferenceTileViewsTest.moc"
