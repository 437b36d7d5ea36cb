/*
 * Loads small QML scenes into a window and checks what the story views draw, hide and do when they
 * are hovered, clicked, scrolled or typed at. Each test builds its own scene from a file read at
 * run time, finds items by name, and ends by requiring that the scene gave no warnings. The
 * fixture started in initTestCase is shared and serves the picture that the avatars load. Loading
 * and transitions go on after a scene is up, so results that take time are polled with the QTRY
 * macros, while plain checks are for state that must hold at once.
 */
#include "OffscreenQml.h"
#include "QmlScene.h"
#include "SourcePaths.h"
#include "SamplePicture.h"
#include "TestRegistry.h"

#include "../account/AccountTestSupport.h"
#include "roleplay/views/RoleplayAvatar.h"
#include "roleplay/views/RoleplayMessageBubbleModel.h"
#include "ui/AffectionTints.h"
#include "ui/Theme.h"

#include <QAccessible>
#include <QClipboard>
#include <QFile>
#include <QtQml/qqmlextensionplugin.h>
#include <QTest>

#include <functional>

// Statically linked QML plugins are dropped by the linker unless something refers to them. These
// imports do so, and without them a scene that imports the modules would not load.
Q_IMPORT_QML_PLUGIN(Halvern_UiPlugin)
Q_IMPORT_QML_PLUGIN(Halvern_RoleplayPlugin)

using namespace halvern;

namespace {

// A scene of the story views, from tests/roleplay/scenes.
QByteArray qml(const QString &name)
{
    // Scenes are read from the source tree, so an edited scene counts without a rebuild. A file
    // that cannot be opened gives an empty array and no error here, which leaves the caller's
    // check of scene.load to notice a wrong name.
    QFile file(test::sourceRoot() + QStringLiteral("/tests/roleplay/scenes/") + name + QStringLiteral(".qml"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The fixture is made once for the class. No test changes it after initTestCase, so the tests can
// run singly or in any order.
class RoleplayViewsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<test::ServiceFakeFixture> m_service;

    // Names such as hoverBar and stageBanner occur in several bubbles of one scene, so the search
    // starts at a named parent to get the right one. Callers that read a property straight from
    // the result rely on the item being there.
    static QQuickItem *child(const test::QmlScene &scene, const QString &parent, const QString &name)
    {
        return test::findItem(scene.item(parent), name);
    }
    // A missing item counts as not shown, so the negative checks pass both for a hidden item and
    // for one that was never made. Keep the names here in step with the QML when renaming. The
    // visibility is the effective one: an item under a hidden parent is not shown either.
    static bool shown(QQuickItem *item)
    {
        return item && item->isVisible();
    }

private slots:
    // Qt Test runs this once before the first test function, so the picture is on the fake before
    // a scene asks for it.
    void initTestCase()
    {
        m_service = test::startServiceFake();
        m_service->fake->media().setFile(
            "mia.png", fakes::MediaModule::file(test::samplePortraitPNG(200).toStdString(), "image/png"));
    }

    void galleryLoadsWithoutWarnings()
    {
        test::QmlScene scene;
        QVERIFY(scene.load(qml("Gallery"), QSize(720, 1500)));

        // Avatars load from the service's public files.
        QTRY_VERIFY(scene.item("avatarPicture")->property("loader").value<QObject *>()->property("hasPicture").toBool());
        // Once both waits are over, the pictures are in place for the layout checks and for the
        // screenshot.
        QTRY_VERIFY(shown(child(scene, "character", "picture")));

        // Player: hover bar, no affection badge even with a value.
        QVERIFY(shown(child(scene, "player", "hoverBar")));
        QVERIFY(!shown(child(scene, "player", "affectionBadge")));
        QVERIFY(!shown(child(scene, "player", "stageBanner")));
        // Director: the label in place of the name, an avatar that cannot be clicked.
        QVERIFY(shown(child(scene, "director", "directorLabel")));
        QVERIFY(!shown(child(scene, "director", "speakerName")));
        // A mouse area has its own "enabled": whether it takes clicks.
        QVERIFY(!child(scene, "director", "avatarButton")->property("enabled").toBool());
        // An unknown property reads as false, so the check above could pass for the wrong reason.
        // This true case on another bubble shows that the property exists and varies.
        QVERIFY(child(scene, "character", "avatarButton")->property("enabled").toBool());
        QVERIFY(shown(child(scene, "director", "hoverBar")));
        // Character: banner, badges, pager, segments, no hover bar.
        QVERIFY(shown(child(scene, "character", "stageBanner")));
        QVERIFY(shown(child(scene, "character", "affectionBadge")));
        QVERIFY(shown(child(scene, "character", "autoBadge")));
        QVERIFY(shown(child(scene, "character", "incompleteBadge")));
        QVERIFY(shown(child(scene, "character", "pager")));
        QCOMPARE(child(scene, "character", "pagerText")->property("text").toString(), QString("2 / 3"));
        QVERIFY(!shown(child(scene, "character", "hoverBar")));
        QCOMPARE(child(scene, "character", "actionSegment")->property("text").toString(), QString("（smiles）"));
        // Narrator: its own row, no avatar or pager; the banner at the leading edge.
        QVERIFY(shown(child(scene, "narrator", "narratorRow")));
        QVERIFY(!shown(child(scene, "narrator", "messageRow")));
        // Maps the banner's own origin into the bubble's coordinates, which gives its inset
        // however deeply it is nested.
        const auto bannerInset = [&](const QString &bubble) {
            return child(scene, bubble, "stageBanner")->mapToItem(scene.item(bubble), QPointF()).x();
        };
        // QCOMPARE allows doubles a relative tolerance, which shrinks to nothing at 0.0, so this
        // inset has to be exactly zero.
        QCOMPARE(bannerInset("narrator"), 0.0);
        QCOMPARE(bannerInset("character"), 36.0);
        // Greeting preview: no hover bar.
        QVERIFY(!shown(child(scene, "preview", "hoverBar")));
        // No content: nothing drawn, no space taken.
        QVERIFY(!scene.item("empty")->isVisible());
        // Checked apart from visibility, because a hidden item keeps its height unless its QML
        // changes it.
        QCOMPARE(scene.item("empty")->height(), 0.0);

        // Toasts: the hint after a rise into familiar, the nickname line.
        QVERIFY(shown(child(scene, "affectionToast", "unlockedHint")));
        QVERIFY(shown(child(scene, "affectionToast", "stageLine")));
        QVERIFY(shown(child(scene, "eventToast", "nicknameLine")));
        QCOMPARE(child(scene, "progress", "range")->property("text").toString(), QString("-45 / -100"));
        QCOMPARE(child(scene, "section", "eventRow-familiar")->property("played").toBool(), true);
        QCOMPARE(child(scene, "typing", "dot0") != nullptr, true);
        // The badge reads as one element with its value.
        QAccessibleInterface *badge = QAccessible::queryAccessibleInterface(scene.item("badge"));
        // The query gives null for an item without accessibility support, and QVERIFY then leaves
        // the test before the pointer is used.
        QVERIFY(badge);
        QCOMPARE(badge->text(QAccessible::Name), QString("Affection -12"));

        scene.screenshot("roleplay-gallery");
        // Checked last, so that warnings from late loading and from drawing the screenshot count
        // too. The joined text makes a failure print them.
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    void toastsShowTheirOptionalLines()
    {
        test::QmlScene scene;
        QVERIFY(scene.load(qml("Toasts"),
                           QSize(420, 300)));
        QVERIFY(shown(child(scene, "fall", "stageLine")));
        // A fall can bring a new stage, so its stage line shows, but the hint that goes with a
        // rise stays away.
        QVERIFY(!shown(child(scene, "fall", "unlockedHint")));
        QCOMPARE(child(scene, "fall", "delta")->property("text").toString(), QString("-3"));
        // Colours are compared as packed 8-bit values, since two QColor objects for the same
        // colour can differ in their colour model or in finer rounding.
        QCOMPARE(child(scene, "fall", "delta")->property("color").value<QColor>().rgba(), Theme::shared().secondaryText().rgba());
        QCOMPARE(child(scene, "fall", "heart")->property("symbol").toString(), QString("heart.slash.fill"));
        QCOMPARE(child(scene, "fall", "heart")->property("color").value<QColor>().rgba(), affectionNegativeTint().rgba());
        QVERIFY(!shown(child(scene, "stranger", "unlockedHint")));
        QVERIFY(!shown(child(scene, "plain", "stageLine")));
        QCOMPARE(child(scene, "plain", "delta")->property("text").toString(), QString("±0"));
        // A change of zero is not styled as a fall: it gets the affection tint and the whole
        // heart, where the fall above has the secondary text colour and the broken heart.
        QCOMPARE(child(scene, "plain", "delta")->property("color").value<QColor>().rgba(), affectionTint().rgba());
        QCOMPARE(child(scene, "plain", "heart")->property("symbol").toString(), QString("heart.fill"));
        QVERIFY(!shown(child(scene, "noNickname", "nicknameLine")));
        scene.screenshot("roleplay-toasts");
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    void textSelectionSheetShowsTheTextAndCloses()
    {
        test::QmlScene scene;
        QVERIFY(scene.load(qml("TextSelection"),
                           QSize(720, 520)));
        QQuickItem *bubble = scene.item("bubble");
        // The property works both ways: setting it opens the sheet, and closing the sheet has to
        // set it back to false, which the end of the test waits for.
        bubble->setProperty("showingTextSelection", true);
        QQuickItem *text = nullptr;
        // The contents of a popup do not sit beneath the item that opened it, so the search starts
        // at the window's root item. The assignment is part of the condition, so each poll
        // searches again until the text exists.
        QTRY_VERIFY((text = test::findItem(scene.window.contentItem(), "selectionText")) && text->isVisible());
        QCOMPARE(text->property("text").toString(), QString("Select (any) part of me."));
        QVERIFY(text->property("readOnly").toBool());
        QTest::qWait(250); // the sheet's opening transition
        scene.screenshot("roleplay-text-selection");
        // Without focus the keys would go elsewhere, and the text would stay the same even if it
        // could be edited.
        text->forceActiveFocus();
        for (const char c : {'t', 'y', 'p', 'e'})
            QTest::keyClick(&scene.window, c);
        QCOMPARE(text->property("text").toString(), QString("Select (any) part of me."));

        QObject *sheet = bubble->property("textSelectionSheet").value<QObject *>();
        QVERIFY(sheet);
        // The window is 720 by 520, so there is room for this least size and a smaller sheet is
        // not the window's doing.
        QVERIFY(sheet->property("width").toDouble() >= 480);
        QVERIFY(sheet->property("height").toDouble() >= 360);
        QMetaObject::invokeMethod(sheet, "close");
        QTRY_VERIFY(!bubble->property("showingTextSelection").toBool());
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    // A reply far longer than the screen keeps texts only near the visible part, in place: its
    // height stays, and scrolling brings the texts of the part scrolled to.
    void aLongReplyDrawsOnlyWhatIsNearTheScreen()
    {
        test::QmlScene scene;
        QVERIFY(scene.load(qml("LongReply"), QSize(500, 300)));
        // The test feeds the same model object that the bubble shows, so each new record reaches
        // the view by way of its bindings.
        auto *model = scene.item("bubble")->property("model").value<RoleplayMessageBubbleModel *>();
        QVERIFY(model);
        // Walks the tree of items and gathers the texts that exist, whether visible or not,
        // because texts far from the screen should not be made at all. The list is a snapshot, so
        // each check has to call this again.
        const auto segmentTexts = [&] {
            QStringList texts;
            const std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
                if (item->objectName() == "dialogueSegment" || item->objectName() == "actionSegment")
                    texts << item->property("text").toString();
                for (QQuickItem *child : item->childItems())
                    collect(child);
            };
            collect(scene.item("bubble"));
            return texts;
        };
        QString content;
        for (int n = 0; n < 400; ++n) {
            content += QStringLiteral("Line %1 *nods*\n").arg(n);
            if (n % 40 == 39) {
                model->setMessageRecord(RoleplayMessage(nlohmann::json{
                    {"id", "m1"}, {"role", "assistant"}, {"characterName", "Mia"}, {"content", content.toStdString()}}));
                // Runs the event loop, so the view handles this version before the next one
                // replaces it.
                QTest::qWait(20);
            }
        }
        // Each line gives two pieces, the words and the action between the asterisks, so 400 lines
        // make 800. The line breaks add none.
        QCOMPARE(model->pieces()->rowCount(), 800);
        QTRY_VERIFY(segmentTexts().size() < 200);
        QVERIFY(segmentTexts().contains("Line 0"));
        const qreal height = scene.item("bubble")->height();
        // At 20 pixels a line at the very least, the bubble is over 8000 high in a window of 300.
        // The height must therefore include room for texts that are not made.
        QVERIFY(height > 400 * 20);

        QQuickItem *flick = scene.item("flick");
        // The greatest useful scroll position, where the last screenful is in view.
        flick->setProperty("contentY", height - flick->height());
        QTRY_VERIFY(segmentTexts().contains("Line 399"));
        QTRY_VERIFY(!segmentTexts().contains("Line 0"));
        QVERIFY(segmentTexts().size() < 200);
        // If the room kept for a missing text differed from its real height, the bubble would
        // change size while scrolling and the content would jump.
        QCOMPARE(scene.item("bubble")->height(), height);
        // A jump into the middle: only the texts there are made.
        flick->setProperty("contentY", height / 2);
        const auto showsMiddle = [&] {
            const QStringList texts = segmentTexts();
            return std::any_of(texts.cbegin(), texts.cend(),
                               [](const QString &text) { return text.startsWith(QLatin1String("Line 2")); });
        };
        QTRY_VERIFY(showsMiddle());
        QTRY_VERIFY(!segmentTexts().contains("Line 399"));
        QVERIFY(!segmentTexts().contains("Line 0"));
        QVERIFY(segmentTexts().size() < 200);
        // The first line was dropped twice over by now and has to be made again in its old place.
        flick->setProperty("contentY", 0);
        QTRY_VERIFY(segmentTexts().contains("Line 0"));
        QCOMPARE(scene.item("bubble")->height(), height);
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    void hoverBarFadesInAndCopies()
    {
        test::QmlScene scene;
        QVERIFY(scene.load(qml("HoverBar"), QSize(600, 300)));
        QQuickItem *bubble = scene.item("bubble");
        QQuickItem *bar = test::findItem(bubble, "hoverBar");
        // The bar is hidden by opacity alone, and isVisible stays true at opacity zero, so the
        // hover state has to be read from the opacity.
        QCOMPARE(bar->opacity(), 0.0);
        QQuickItem *text = test::findItem(bubble, "textBubble");
        QTest::mouseMove(&scene.window, text->mapToScene(QPointF(text->width() / 2, text->height() / 2)).toPoint());
        QTRY_COMPARE(bar->opacity(), 1.0);

        // A known text goes in first, so that a "Copy me" left on the clipboard by an earlier run
        // cannot pass for a copy made here.
        QGuiApplication::clipboard()->setText("before");
        QQuickItem *copy = test::findItem(bubble, "copyButton");
        test::clickCentre(copy);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QString("Copy me"));
        QCOMPARE(copy->property("symbol").toString(), QString("checkmark"));

        // A point in the bottom left corner of the 600 by 300 window, away from the bubble, which
        // ends the hover.
        QTest::mouseMove(&scene.window, QPoint(5, 290));
        QTRY_COMPARE(bar->opacity(), 0.0);
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    void contextMenuOffersWhatTheLineAllows()
    {
        test::QmlScene scene;
        QVERIFY(scene.load(qml("ContextMenu"),
                           QSize(600, 400)));
        QQuickItem *bubble = scene.item("bubble");
        QMetaObject::invokeMethod(bubble, "openMenu");
        QObject *menu = bubble->property("contextMenu").value<QObject *>();
        QVERIFY(menu);
        QQuickItem *edit = nullptr;
        // The menu is a popup as well, so its items are searched from the window's root and may
        // appear a moment after the call.
        QTRY_VERIFY((edit = test::findItem(scene.window.contentItem(), "editItem")) != nullptr);
        QVERIFY(edit->isVisible());
        QVERIFY(!edit->isEnabled());
        QVERIFY(test::findItem(scene.window.contentItem(), "copyItem")->isEnabled());
        // Actions are withheld in two ways: edit and delete stay visible but disabled, while
        // regenerate is hidden. The hidden item must still exist, since the result is used without
        // a null check.
        QVERIFY(!test::findItem(scene.window.contentItem(), "regenerateItem")->isVisible());
        QVERIFY(!test::findItem(scene.window.contentItem(), "deleteItem")->isEnabled());
        QMetaObject::invokeMethod(menu, "close");
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }
};

// The include of the moc file below is needed because a class with Q_OBJECT is defined in this
// source file and not in a header.
HALVERN_TEST(RoleplayViewsTest)
#include "RoleplayViewsTest.moc"
