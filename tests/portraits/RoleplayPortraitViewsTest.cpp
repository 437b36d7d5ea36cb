// The scene helper first: the account test support brings a log capture of the same name.
#include "CardKeys.h"
#include "OffscreenQml.h"
#include "QmlScene.h"
#include "PortraitTestSupport.h"
#include "TestRegistry.h"

#include "media/MediaDecoding.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"
#include "roleplay/RoleplayAffection.h"
#include "roleplay/portraits/RoleplayPortraits.h"
#include "roleplay/store/RoleplayStory.h"
#include "RoleplayAlbumScreenModel.h"
#include "RoleplayPortraitStagesModel.h"
#include "RoleplayPortraitViewerModel.h"
#include "RoleplayRolePortraitsModel.h"
#include "model/media/PhotoLibrary.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QPainter>
#include <QtQml/qqmlextensionplugin.h>

// Static QML plugins are linked in only when they are imported by name; without this, the import
// of Halvern.Roleplay in the scenes below would fail in a static build.
Q_IMPORT_QML_PLUGIN(Halvern_UiPlugin)
Q_IMPORT_QML_PLUGIN(Halvern_RoleplayPlugin)

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::await;
using json = nlohmann::json;
using Stage = RoleplayAffection::Stage;
using Look = RoleplayPortraitStagesModel::Look;

namespace {

RoleplayPortrait portrait(const std::string &id, const std::string &kind, const std::string &status,
                          const std::string &participant = "p1", const std::string &stage = "stranger")
{
    // Portraits are built through the JSON parser, so they pass the same reading step as an answer
    // of the service. The result is dereferenced unchecked: the arguments must make a portrait the
    // parser accepts.
    return *RoleplayPortrait::fromJSON(test::portraitJSON(id, kind, status, participant, stage));
}

// A cached picture for an id, so views show it without any download.
void cachePicture(const QString &id, QColor color)
{
    QImage image(300, 400, QImage::Format_RGB32);
    image.fill(color);
    QPainter painter(&image);
    // The white circle on a flat colour makes a stretched or badly cropped picture easy to see in
    // the screenshots.
    painter.setPen(QPen(Qt::white, 12));
    painter.drawEllipse(QRect(70, 90, 160, 160));
    // The painter has to let go of the image before the image is encoded.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The bytes are stored under the portrait's id, which is the key the views look them up by, so
    // the id must match that of the portrait under test.
    RoleplayPortraits::write(bytes, QByteArray("image/png"), id);
}

RoleplayMessage message(const QString &role, const QString &participant, const QString &name = {})
{
    // Each message gets a fresh id, so several messages of one speaker stay distinct in a list. An
    // empty name is still written as a field.
    return RoleplayMessage(json{{"id", QUuid::createUuid().toString().toStdString()}, {"role", role.toStdString()},
                                {"participantId", participant.toStdString()}, {"characterName", name.toStdString()},
                                {"content", "…"}});
}

RoleplayParticipant character(const QString &id, const QString &name)
{
    return RoleplayParticipant(json{{"id", id.toStdString()}, {"name", name.toStdString()}});
}

} // namespace

// The portrait screens: the stage tile rules, the scene target, the viewer's title and
// actions as view-model tables, then each screen loaded offscreen with no QML warning and
// rendered for review (HALVERN_SCREENSHOT_DIR).
class RoleplayPortraitViewsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    // Holds the store and its albums for one test. References taken from it, such as the album,
    // must not be used after cleanup.
    std::unique_ptr<test::PortraitWorld> m_world;
    ServiceFake &fake() { return *m_service->fake; }
    test::PortraitWorld &world() { return *m_world; }

    // The album sheet of a story in a scene of its own.
    static QQuickItem *loadAlbumScreen(test::QmlScene &scene, RoleplayStory *story, RoleplayAlbum &album, QSize size)
    {
        // Returns null when the QML does not load, so callers wrap the call in QVERIFY and stop
        // there. The alias on the root makes the screen reachable from C++ as a property.
        if (!scene.load("import QtQuick\nimport Halvern.Roleplay\n"
                        "Rectangle { color: \"white\"; property alias screen: screen\n"
                        "RoleplayAlbumView { id: screen; anchors.fill: parent } }",
                        size))
            return nullptr;
        QQuickItem *screen = qvariant_cast<QQuickItem *>(scene.rootItem()->property("screen"));
        // The story and the album are C++ objects that cannot be written into the QML text, so
        // they are set after loading. Until then the screen runs without them, and that moment
        // must not cause a QML warning either.
        screen->setProperty("story", QVariant::fromValue<QObject *>(story));
        screen->setProperty("album", QVariant::fromValue<QObject *>(&album));
        return screen;
    }
    // The stage row of participant p1 in story-1.
    static bool loadStageRow(test::QmlScene &scene, RoleplayAlbum &album, int affection)
    {
        // The affection is a plain number and can be part of the QML source; the album is a
        // pointer and follows after the load. The session and participant ids must match those of
        // the portraits in the album for the tiles to find them.
        const QByteArray qml = "import QtQuick\nimport Halvern.Roleplay\n"
                               "Rectangle { color: \"white\"; property alias grid: grid\n"
                               "RoleplayPortraitStages { id: grid; x: 12; y: 12; width: 480; height: implicitHeight; "
                               "sessionID: \"story-1\"; participantID: \"p1\"; affection: "
                               + QByteArray::number(affection) + " } }";
        if (!scene.load(qml, QSize(510, 160)))
            return false;
        qvariant_cast<QQuickItem *>(scene.rootItem()->property("grid"))
            ->setProperty("album", QVariant::fromValue<QObject *>(&album));
        return true;
    }

    RoleplayStory *storyWithCast()
    {
        RoleplayStory *story = world().store.story(QStringLiteral("story-1"));
        // One participant is marked as the user and two are characters; the album screen is
        // expected to list the two characters alone.
        json config = {{"participants", json::array({{{"id", "user"}, {"name", "Traveler"}, {"isUser", true}},
                                                     {{"id", "p1"}, {"name", "Mira"}},
                                                     {{"id", "p2"}, {"name", "Oren"}}})},
                       {"affectionEnabled", true}};
        story->setSession(RoleplaySession(json{{"id", "story-1"}, {"title", "Harbour"}, {"roleplayConfig", config}}));
        // The last character to speak is p1, so p1 is the one a new scene is drawn for. The user's
        // later message does not change that.
        story->setMessages({message("assistant", "p1", "Mira"), message("user", "user")});
        return story;
    }

private slots:
    void initTestCase()
    {
        UserDefaults::standard().setString("app_language", "en");
        m_service = test::startServiceFake();
        // Saves trust a picture once it decodes, as the app does.
        installMediaDecoding();
    }
    // Qt Test runs init before each data row as well as before each plain test, so a row starts
    // with a new world and may seed the same portrait id as the row before it.
    void init() { m_world = std::make_unique<test::PortraitWorld>(fake()); }
    void cleanup() { m_world.reset(); }

    void stageTiles_data()
    {
        QTest::addColumn<QStringList>("portraits"); // "<stage>:<status>" at p1, album order
        // A QVariant, because an invalid one can say that there is no affection value at all,
        // which is not the same as zero.
        QTest::addColumn<QVariant>("affection");
        QTest::addColumn<int>("stage");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<int>("look");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("regenerate");
        QTest::addColumn<int>("badge");
        const QVariant none;
        // Without an affection value the first stage is still open, so it can be offered; the next
        // row shows that the second stage is not.
        QTest::newRow("stranger without affection offers") << QStringList() << none << int(Stage::stranger) << false
                                                           << int(Look::offer) << true << false << 0;
        QTest::newRow("familiar without affection is locked") << QStringList() << none << int(Stage::familiar) << false
                                                              << int(Look::locked) << false << false << 0;
        // A value below zero does not lock the first stage.
        QTest::newRow("negative affection keeps stranger") << QStringList() << QVariant(-30) << int(Stage::stranger)
                                                           << false << int(Look::offer) << true << false << 0;
        // 40 is enough for trusted and not for close, as the next row shows, so the pair fixes
        // which side of the limit each stage falls on.
        QTest::newRow("40 unlocks trusted") << QStringList() << QVariant(40) << int(Stage::trusted) << false
                                            << int(Look::offer) << true << false << 0;
        QTest::newRow("40 keeps close locked") << QStringList() << QVariant(40) << int(Stage::close) << false
                                               << int(Look::locked) << false << false << 0;
        // A picture that already exists can be opened although its stage is locked at 10. Drawing
        // it again would need the stage to be open, so there is no menu.
        QTest::newRow("ready of a locked stage opens, no menu") << QStringList{"close:ready"} << QVariant(10)
                                                                << int(Stage::close) << false << int(Look::ready)
                                                                << true << false << 0;
        // A failed attempt leaves nothing to open, so the lock decides and no retry is offered.
        QTest::newRow("failed of a locked stage is locked") << QStringList{"close:failed"} << QVariant(10)
                                                            << int(Stage::close) << false << int(Look::locked)
                                                            << false << false << 0;
        QTest::newRow("failed unlocked offers again") << QStringList{"stranger:failed"} << none << int(Stage::stranger)
                                                      << false << int(Look::retry) << true << false << 0;
        // Pending wins although the ready portrait comes first in the list; the tile is disabled
        // while the new picture is on its way.
        QTest::newRow("pending beats ready") << QStringList{"stranger:ready", "stranger:pending"} << none
                                             << int(Stage::stranger) << false << int(Look::pending) << false << false << 0;
        // The badge counts the ready portraits of the stage, but one picture alone gives 0, as the
        // next row shows, and so no badge.
        QTest::newRow("three ready: badge 3") << QStringList{"stranger:ready", "stranger:ready", "stranger:ready"}
                                              << none << int(Stage::stranger) << false << int(Look::ready) << true
                                              << true << 3;
        QTest::newRow("one ready: no badge") << QStringList{"stranger:ready"} << none << int(Stage::stranger) << false
                                             << int(Look::ready) << true << true << 0;
        QTest::newRow("busy without picture spins") << QStringList() << none << int(Stage::stranger) << true
                                                    << int(Look::busy) << false << false << 0;
        // The ready picture keeps its look and its menu while a quote for the same stage runs; the
        // tile is disabled, not turned into a spinner.
        QTest::newRow("busy with ready picture is disabled") << QStringList{"stranger:ready"} << none
                                                             << int(Stage::stranger) << true << int(Look::ready)
                                                             << false << true << 0;
    }
    void stageTiles()
    {
        QFETCH(QStringList, portraits);
        QFETCH(QVariant, affection);
        QFETCH(int, stage);
        QFETCH(bool, busy);
        QFETCH(int, look);
        QFETCH(bool, enabled);
        QFETCH(bool, regenerate);
        QFETCH(int, badge);
        // A ready portrait of another participant is always in the list. If the tile ignored the
        // participant, the row "40 keeps close locked" would find this one and read as ready.
        QList<RoleplayPortrait> list{portrait("other", "portrait", "ready", "p2", "close")};
        int n = 0;
        for (const QString &entry : portraits) {
            const QStringList parts = entry.split(':');
            // An entry such as "close:ready" becomes a portrait of p1 with the id x0, the next one
            // x1, and so on, so equal entries stay separate pictures.
            list << portrait("x" + std::to_string(n++), "portrait", parts[1].toStdString(), "p1", parts[0].toStdString());
        }
        RoleplayAlbum &album = world().sessionAlbum();
        album.setPortraits(list);
        // An invalid variant becomes nullopt here; toInt alone would turn it into 0 and hide the
        // difference.
        const std::optional<int> value = affection.isValid() ? std::optional(affection.toInt()) : std::nullopt;
        const std::string gate = test::uniqueGate("quote");
        std::optional<QCoro::Task<>> quote;
        if (busy) {
            // Holds back the answer to the next quote, so the album stays busy while the tile is
            // read. The rule applies once and must be in place before the request is sent.
            fake().core().addRule(ServiceRule::on("POST", "workspace/api/roleplay/portraits/quote").once().passThrough(
                [gate](FakeReply &r) { r.heldBy(gate); }));
            // A QCoro task starts running when it is created, so the request is under way after
            // this line. The task is kept so that it can be awaited once the gate is open.
            quote.emplace(album.requestQuote({QStringLiteral("story-1"), QStringLiteral("p1"),
                                              RoleplayPortrait::Kind::portrait, Stage(stage), std::nullopt}));
        }
        const auto tile = RoleplayPortraitStagesModel::tile(album, QStringLiteral("story-1"), QStringLiteral("p1"),
                                                            value, Stage(stage));
        QCOMPARE(int(tile.look), look);
        QCOMPARE(tile.enabled, enabled);
        QCOMPARE(tile.hasRegenerate, regenerate);
        QCOMPARE(tile.badge, badge);
        if (quote) {
            // Another stage's tile is untouched by this busy target.
            const auto other = RoleplayPortraitStagesModel::tile(album, QStringLiteral("story-1"), QStringLiteral("p1"),
                                                                 80, Stage::beloved);
            QVERIFY(!other.busy && other.enabled);
            // The held answer is let go and the task awaited, so that no request is left running
            // when cleanup destroys the world.
            fake().core().release(gate);
            await(*quote);
        }
    }

    void theSceneGoesToWhoeverSpokeLast_data()
    {
        QTest::addColumn<QList<RoleplayMessage>>("messages");
        QTest::addColumn<QString>("chosen");
        const QList<RoleplayParticipant> cast{character("p1", "Mira"), character("p2", "Oren")};
        // With nobody having spoken, the first of the cast is chosen.
        QTest::newRow("no messages: first") << QList<RoleplayMessage>() << "p1";
        // The user's message is the newest, but it does not count: the newest one by a character
        // is from p2.
        QTest::newRow("newest character") << QList<RoleplayMessage>{message("assistant", "p1"), message("assistant", "p2"),
                                                                    message("user", "user")} << "p2";
        // The narrator is recognised in two ways, by the participant id and by the character name,
        // and both are passed over on the way back to p2.
        QTest::newRow("narrator and 旁白 skipped") << QList<RoleplayMessage>{message("assistant", "p2"),
                                                                           message("assistant", "narrator"),
                                                                           message("assistant", "x", "旁白")} << "p2";
        // The newest speaker is no longer in the cast. The search stops there and falls back to
        // the first participant, p1, although p2 spoke earlier and is still present.
        QTest::newRow("speaker gone: first, older not tried")
            << QList<RoleplayMessage>{message("assistant", "p2"), message("assistant", "gone")} << "p1";
    }
    void theSceneGoesToWhoeverSpokeLast()
    {
        QFETCH(QList<RoleplayMessage>, messages);
        QFETCH(QString, chosen);
        const QList<RoleplayParticipant> cast{character("p1", "Mira"), character("p2", "Oren")};
        QCOMPARE(RoleplayAlbumScreenModel::sceneParticipant(cast, messages)->id(), chosen);
        // An empty cast gives no participant, whatever the messages say, so callers have to check
        // before using the result.
        QVERIFY(!RoleplayAlbumScreenModel::sceneParticipant({}, messages));
    }

    void drawSceneIsDisabledWhileAnyQuoteRuns()
    {
        RoleplayStory *story = storyWithCast();
        RoleplayAlbum &album = world().sessionAlbum();
        RoleplayAlbumScreenModel model;
        // The model reads both the story and the album: the story gives the cast and the last
        // speaker, the album tells whether a quote is running.
        model.setStory(story);
        model.setAlbum(&album);
        QVERIFY(model.hasSceneButton() && model.sceneEnabled() && !model.sceneBusy());
        QCOMPARE(model.characters().size(), 2);
        const std::string gate = test::uniqueGate("quote");
        // The answer is held so that the button can be looked at in the middle of the quote.
        fake().core().addRule(ServiceRule::on("POST", "workspace/api/roleplay/portraits/quote").once().passThrough(
            [gate](FakeReply &r) { r.heldBy(gate); }));
        auto stageQuote = album.requestQuote({QStringLiteral("story-1"), QStringLiteral("p1"),
                                              RoleplayPortrait::Kind::portrait, Stage::stranger, std::nullopt});
        // The running quote is for a stage portrait, so the scene button is disabled without
        // showing itself as busy. The two flags are separate for this reason.
        QVERIFY(!model.sceneEnabled() && !model.sceneBusy());
        fake().core().release(gate);
        await(stageQuote);
        // The finished quote has left its confirmation on the album; it is put away before a scene
        // is asked for.
        album.setConfirmation(std::nullopt);
        // The earlier rule applied once and was used up by the stage quote, so the scene quote
        // needs a rule of its own to be held.
        fake().core().addRule(ServiceRule::on("POST", "workspace/api/roleplay/portraits/quote").once().passThrough(
            [gate](FakeReply &r) { r.heldBy(gate); }));
        model.drawScene();
        // Now the busy target is the scene itself, so the button has to show it.
        QTRY_VERIFY(model.sceneBusy());
        fake().core().release(gate);
        QTRY_VERIFY(!album.busyTarget());
        // The scene request names the last speaker, p1, and carries no stage. The comparison
        // covers the whole body, so an extra field would fail it too.
        QCOMPARE(*fake().core().requests("POST", "workspace/api/roleplay/portraits/quote").back().request.json,
                 json({{"sessionId", "story-1"}, {"participantId", "p1"}, {"kind", "cg"}}));
        // Without messages the cast is still there, so the button stays in place; it is disabled,
        // as there is nothing to draw yet.
        story->setMessages({});
        QVERIFY(model.hasSceneButton() && !model.sceneEnabled());
    }

    void viewerTitles_data()
    {
        // The rows hold raw JSON so that a field can be left out entirely, which an empty string
        // would not test.
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("title");
        const QString dot = QStringLiteral(" \u00B7 ");
        // A scene's title is the general scene text and leaves out the participant, even when the
        // name is known.
        QTest::newRow("scene") << R"({"id": "a", "kind": "cg", "participantName": "Mira"})" << localized("roleplay.album.scene");
        QTest::newRow("avatar") << R"({"id": "a", "kind": "avatar", "participantName": "Mira"})"
                                << "Mira" + dot + localized("roleplay.editor.avatar");
        QTest::newRow("portrait") << R"({"id": "a", "kind": "portrait", "participantName": "Mira", "stage": "close"})"
                                  << "Mira" + dot + localized(RoleplayAffection::titleKey(Stage::close));
        // Without a name the separator goes as well, and the stage stands alone.
        QTest::newRow("portrait without name") << R"({"id": "a", "kind": "portrait", "stage": "close"})"
                                               << localized(RoleplayAffection::titleKey(Stage::close));
        // Without a stage the name keeps its separator, so the title ends in the dot and a space.
        QTest::newRow("portrait without stage") << R"({"id": "a", "kind": "portrait", "participantName": "Mira"})"
                                                << "Mira" + dot;
    }
    void viewerTitles()
    {
        QFETCH(QString, object);
        QFETCH(QString, title);
        QCOMPARE(RoleplayPortraitViewerModel::title(*RoleplayPortrait::fromJSON(json::parse(object.toStdString()))), title);
    }

    void drawingAgainOnlyInAStoryAlbumWithATarget()
    {
        RoleplayAlbum &story = world().sessionAlbum();
        RoleplayAlbum &role = world().roleAlbum();
        const RoleplayPortrait full = portrait("a", "portrait", "ready");
        // This portrait names no participant, so there is nobody to request a new picture for.
        const RoleplayPortrait noTarget = *RoleplayPortrait::fromJSON(json{{"id", "b"}, {"kind", "cg"}, {"status", "ready"}});
        story.setPortraits({full, noTarget});
        // The same portrait is put into the role's album, so the different outcome below comes
        // from the kind of album and not from the picture.
        role.setPortraits({full});
        RoleplayPortraitViewerModel viewer;
        viewer.setAlbum(&story);
        viewer.setPortraitID("a");
        QVERIFY(viewer.canDrawAgain());
        viewer.setPortraitID("b");
        QVERIFY(!viewer.canDrawAgain());
        RoleplayPortraitViewerModel fromRole;
        fromRole.setAlbum(&role);
        fromRole.setPortraitID("a");
        QVERIFY(!fromRole.canDrawAgain());
    }

    void stageGridLooks()
    {
        RoleplayAlbum &album = world().sessionAlbum();
        // The picture must be in the cache before the row is loaded, as the album is filled by
        // hand and the fake knows nothing of this id.
        cachePicture("ready-1", QColor("#6a8caf"));
        // Two ready portraits of one stage bring up the badge. The other two stages hold one
        // pending and one failed portrait, and the last two stages have none.
        album.setPortraits({portrait("ready-1", "portrait", "ready", "p1", "stranger"),
                            portrait("ready-2", "portrait", "ready", "p1", "stranger"),
                            portrait("pend", "portrait", "pending", "p1", "familiar"),
                            portrait("bad", "portrait", "failed", "p1", "trusted")});
        test::QmlScene scene;
        // 45 opens the stages up to trusted, so the failed portrait there can be retried, while
        // close and beloved stay locked.
        QVERIFY(loadStageRow(scene, album, 45));
        const QStringList looks{"ready", "pending", "retry", "locked", "locked"};
        const QStringList stages{"stranger", "familiar", "trusted", "close", "beloved"};
        // The two lists are read in step, so looks[i] belongs to stages[i]. The tiles are waited
        // for, as they may not exist right after the load.
        for (qsizetype i = 0; i < stages.size(); ++i) {
            QTRY_VERIFY(scene.item("tile-" + stages[i]));
            QTRY_COMPARE(scene.item("tile-" + stages[i])->property("look").toString(), looks[i]);
        }
        QTRY_VERIFY(scene.item("portraitPicture") && scene.item("portraitPicture")->isVisible());
        QVERIFY(scene.item("badge")->isVisible());
        // A tile is enabled when it can be acted on: opening for ready, asking again for retry.
        // Pending and locked tiles are not.
        QVERIFY(scene.item("tile-stranger")->isEnabled());
        QVERIFY(!scene.item("tile-familiar")->isEnabled());
        QVERIFY(scene.item("tile-trusted")->isEnabled());
        QVERIFY(!scene.item("tile-close")->isEnabled());
        scene.screenshot(QStringLiteral("portraits-stage-grid"));
        // The warnings are checked last, so that they cover everything the scene did, including
        // the late arrival of the picture.
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    void busyAndOfferTiles()
    {
        RoleplayAlbum &album = world().sessionAlbum();
        const std::string gate = test::uniqueGate("quote");
        fake().core().addRule(ServiceRule::on("POST", "workspace/api/roleplay/portraits/quote").once().passThrough(
            [gate](FakeReply &r) { r.heldBy(gate); }));
        // The quote is started before the scene is loaded, so the row has to pick up a busy state
        // that was there first instead of waiting for a change signal.
        auto quote = album.requestQuote({QStringLiteral("story-1"), QStringLiteral("p1"),
                                         RoleplayPortrait::Kind::portrait, Stage::stranger, std::nullopt});
        test::QmlScene scene;
        // 25 opens familiar but not trusted, so one row shows a busy, an offered and a locked tile
        // at the same time.
        QVERIFY(loadStageRow(scene, album, 25));
        QTRY_VERIFY(scene.item("tile-stranger"));
        QCOMPARE(scene.item("tile-stranger")->property("look").toString(), QString("busy"));
        QVERIFY(!scene.item("tile-stranger")->isEnabled());
        QCOMPARE(scene.item("tile-familiar")->property("look").toString(), QString("offer"));
        QCOMPARE(scene.item("tile-trusted")->property("look").toString(), QString("locked"));
        scene.screenshot(QStringLiteral("portraits-stage-grid-busy"));
        fake().core().release(gate);
        await(quote);
        // The quote has ended without a picture being ordered, so the tile goes back to its offer
        // by itself, on the album's change alone.
        QTRY_COMPARE(scene.item("tile-stranger")->property("look").toString(), QString("offer"));
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    void albumScreen()
    {
        RoleplayStory *story = storyWithCast();
        // Portraits are seeded on the fake and not set on the album, because this test also covers
        // the screen's own loading of the list.
        auto seed = [&](const std::string &id, const std::string &kind, const std::string &status,
                        const std::string &participant, const std::string &stage) {
            fake().portraits().addPortrait(test::portraitJSON(id, kind, status, participant, stage));
        };
        // The fake lists newest first.
        seed("s-failed", "cg", "failed", "p1", "");
        seed("s-pending", "cg", "pending", "p1", "");
        seed("s-ready", "cg", "ready", "p1", "");
        seed("m-stranger", "portrait", "ready", "p1", "stranger");
        // The other character has a failed portrait of the same stage, so a tile that mixed up the
        // two characters would show the wrong look below.
        seed("o-stranger", "portrait", "failed", "p2", "stranger");
        // The two ready portraits of p1 have a picture; the pending and failed ones need none.
        cachePicture("s-ready", QColor("#b07a4f"));
        cachePicture("m-stranger", QColor("#6a8caf"));
        RoleplayAlbum &album = world().sessionAlbum();
        test::QmlScene scene;
        QVERIFY(loadAlbumScreen(scene, story, album, QSize(620, 760)));
        // The test does not call load itself, so this passes only when the screen has started it.
        QTRY_VERIFY(album.hasLoaded());
        QTRY_VERIFY(scene.item("scene-s-ready") && scene.item("scene-s-pending") && scene.item("scene-s-failed"));
        QVERIFY(scene.item("drawScene")->isVisible() && scene.item("drawScene")->isEnabled());
        QVERIFY(!scene.item("drawSceneBusy")->isVisible());
        QVERIFY(!scene.item("noScenes")->isVisible());
        QTRY_VERIFY(scene.item("character-p1") && scene.item("character-p2"));
        // The user takes part in the story but gets no section, as there are no portraits to draw
        // for that side.
        QVERIFY(!scene.item("character-user"));
        // Both characters have a tile with this name, so the search starts inside the character's
        // own section and not at the scene.
        QTRY_VERIFY(test::findItem(scene.item("character-p1"), "tile-stranger"));
        QTRY_COMPARE(test::findItem(scene.item("character-p1"), "tile-stranger")->property("look").toString(), QString("ready"));
        QCOMPARE(test::findItem(scene.item("character-p2"), "tile-stranger")->property("look").toString(), QString("retry"));
        QTest::qWait(300); // the decoded pictures arrive off the main thread
        scene.screenshot(QStringLiteral("portraits-album-screen"));
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    void albumScreenWithoutSessionOrScenes()
    {
        // This story gets no session, so it has no cast and nobody to draw.
        RoleplayStory *story = world().store.story(QStringLiteral("story-2"));
        RoleplayAlbum &album = world().sessionAlbum(QStringLiteral("story-2"));
        test::QmlScene scene;
        QVERIFY(loadAlbumScreen(scene, story, album, QSize(620, 400)));
        // The empty text takes the place of the grid, and the draw button is hidden, not merely
        // disabled as in a story that has a cast but no messages.
        QTRY_VERIFY(scene.item("noScenes") && scene.item("noScenes")->isVisible());
        QVERIFY(!scene.item("drawScene")->isVisible());
        QVERIFY(!scene.item("sceneGrid")->isVisible());
        scene.screenshot(QStringLiteral("portraits-album-empty"));
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    void viewerSheet()
    {
        RoleplayAlbum &album = world().sessionAlbum();
        album.setPortraits({portrait("m-close", "portrait", "ready", "p1", "close")});
        cachePicture("m-close", QColor("#7a6aaf"));
        test::QmlScene scene;
        QVERIFY(scene.load("import QtQuick\nimport Halvern.Roleplay\n"
                           "Item { property alias viewer: viewer\nRoleplayPortraitViewer { id: viewer } }",
                           QSize(760, 860)));
        // The viewer is a popup and not an item, so the property is read as a plain QObject; a
        // cast to QQuickItem would give null.
        QObject *viewer = scene.rootItem()->property("viewer").value<QObject *>();
        // The album and the id are set before opening, so the viewer has a portrait to show from
        // its first frame.
        viewer->setProperty("album", QVariant::fromValue<QObject *>(&album));
        viewer->setProperty("portraitID", QStringLiteral("m-close"));
        QMetaObject::invokeMethod(viewer, "open");
        // An open popup lives in the window's overlay, outside the root item, so its parts are
        // looked up from the window's content item.
        QQuickItem *overlay = scene.window.contentItem();
        QTRY_VERIFY(test::findItem(overlay, "viewerTitle"));
        QCOMPARE(test::findItem(overlay, "viewerTitle")->property("text").toString(),
                 "Mira \u00B7 " + localized(RoleplayAffection::titleKey(Stage::close)));
        QVERIFY(test::findItem(overlay, "viewerDrawAgain")->isVisible());
        // Saving needs the picture's file, which arrives after the viewer has opened, so this
        // button is waited for.
        QTRY_VERIFY(test::findItem(overlay, "viewerSave")->isEnabled());
        QVERIFY(test::findItem(overlay, "viewerShare")->isVisible());
        QTest::qWait(300);
        scene.screenshot(QStringLiteral("portraits-viewer"));
        // Return closes the viewer while no question is open.
        QTest::keyClick(&scene.window, Qt::Key_Return);
        QTRY_VERIFY(!viewer->property("visible").toBool());
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    // The viewer's delete question is the confirmation card: Cancel left of the highlighted
    // Delete, Return deletes the picture and closes the viewer, Tab onto Cancel then Return
    // keeps both.
    void theDeleteQuestionAnswersTheKeys_data()
    {
        QTest::addColumn<bool>("onCancel");
        QTest::newRow("Return") << false;
        QTest::newRow("on Cancel") << true;
    }
    void theDeleteQuestionAnswersTheKeys()
    {
        QFETCH(bool, onCancel);
        // The portrait has to exist on the fake, because the delete goes through the service and
        // must find it there.
        fake().portraits().addPortrait(test::portraitJSON("a", "cg", "ready"));
        RoleplayAlbum &album = world().sessionAlbum();
        await(album.load());
        QCOMPARE(album.portraits().size(), 1);
        test::QmlScene scene;
        QVERIFY(scene.load("import QtQuick\nimport Halvern.Roleplay\n"
                           "Item { property alias viewer: viewer\nRoleplayPortraitViewer { id: viewer } }",
                           QSize(760, 860)));
        QObject *viewer = scene.rootItem()->property("viewer").value<QObject *>();
        viewer->setProperty("album", QVariant::fromValue<QObject *>(&album));
        viewer->setProperty("portraitID", QStringLiteral("a"));
        QMetaObject::invokeMethod(viewer, "open");
        // Qt sets opened after the popup's opening transition is done, while visible is already
        // true during it; clicks wait for the settled state.
        QTRY_VERIFY(viewer->property("opened").toBool());
        QVERIFY(test::clickSettled(scene.window.contentItem(), "viewerDelete"));
        // The helper answers with a text saying what went wrong, and an empty one means success,
        // so the reason ends up in the test's output.
        const QString failure = test::answerFromKeys(scene.window, "viewerDeleteCancel", "viewerDeleteConfirm", onCancel);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // The card has to go with either answer; the branches below tell the two outcomes apart.
        QTRY_VERIFY(!test::findItem(scene.window.contentItem(), "viewerDeleteConfirm", true));
        if (onCancel) {
            QVERIFY(viewer->property("visible").toBool());
            QCOMPARE(album.portraits().size(), 1);
            // Counts deletes on any path, so a request to a wrong address would be noticed as
            // well.
            QCOMPARE(fake().core().count("DELETE", "*"), size_t(0));
        } else {
            // Closing and the shorter list both follow the service's answer, so they are waited
            // for; the request count is then final and shows a single delete.
            QTRY_VERIFY(!viewer->property("visible").toBool());
            QTRY_COMPARE(album.portraits().size(), 0);
            QCOMPARE(fake().core().count("DELETE", "workspace/api/roleplay/portraits/{id}"), size_t(1));
        }
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    void aFailedDeleteStillClosesTheViewer()
    {
        fake().portraits().addPortrait(test::portraitJSON("a", "cg", "ready"));
        RoleplayAlbum &album = world().sessionAlbum();
        await(album.load());
        // The service refuses one delete with a 409, and its error field is what the album is
        // expected to show.
        fake().core().addRule(ServiceRule::on("DELETE", "workspace/api/roleplay/portraits/{id}").once().answer(
            FakeReply::json({{"error", "refused"}}, 409)));
        RoleplayPortraitViewerModel viewer;
        viewer.setAlbum(&album);
        viewer.setPortraitID("a");
        // The spy is attached before the delete, so the signal cannot be missed however early it
        // comes.
        QSignalSpy closing(&viewer, &RoleplayPortraitViewerModel::closeRequested);
        viewer.deletePortrait();
        QTRY_COMPARE(closing.count(), 1);
        QCOMPARE(album.errorMessage(), std::optional<QString>("refused"));
        // The refused portrait stays in the list: the picture still exists on the service, and the
        // user sees the reason on the album.
        QCOMPARE(album.portraits().size(), 1);
    }

    void rolePortraitStrip()
    {
        // One portrait is still pending; the other two are ready and differ in kind, which decides
        // the shape of their cells.
        fake().portraits().addPortrait({{"id", "r-pending"}, {"kind", "avatar"}, {"roleId", "role-1"}, {"status", "pending"}});
        fake().portraits().addPortrait({{"id", "r-scene"}, {"kind", "cg"}, {"roleId", "role-1"}, {"status", "ready"}});
        fake().portraits().addPortrait({{"id", "r-avatar"}, {"kind", "avatar"}, {"roleId", "role-1"}, {"status", "ready"}});
        cachePicture("r-scene", QColor("#4f9a7a"));
        cachePicture("r-avatar", QColor("#af6a6a"));
        test::QmlScene scene;
        QVERIFY(scene.load("import QtQuick\nimport Halvern.Roleplay\n"
                           "Rectangle { color: \"white\"; property alias strip: strip\n"
                           "RoleplayRolePortraits { id: strip; x: 12; y: 12; width: 400 } }",
                           QSize(424, 140)));
        QQuickItem *strip = qvariant_cast<QQuickItem *>(scene.rootItem()->property("strip"));
        // The strip finds its album through the store and the role id, and loads the list from
        // there.
        strip->setProperty("store", QVariant::fromValue<QObject *>(&world().store));
        strip->setProperty("roleID", QStringLiteral("role-1"));
        QTRY_VERIFY(scene.item("cell-r-avatar") && scene.item("cell-r-scene"));
        // Cells share a height of 112. An upright picture is 84 wide, which is 3 to 4, and a scene
        // is 150 wide.
        QCOMPARE(scene.item("cell-r-avatar")->width(), 84.0);
        QCOMPARE(scene.item("cell-r-scene")->width(), 150.0);
        QCOMPARE(scene.item("cell-r-scene")->height(), 112.0);
        // The check comes after the two ready cells have appeared, so the list has been loaded and
        // the missing cell means it was left out.
        QVERIFY(!scene.item("cell-r-pending"));
        QCOMPARE(world().store.albums().size(), 1); // the store's album, not one of the strip's own
        QTest::qWait(300);
        scene.screenshot(QStringLiteral("portraits-role-strip"));
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    void roleStripEmptyTextWaitsForTheLoad()
    {
        // The role has a portrait, but a pending one gets no cell, so the strip counts as empty
        // even after a successful load.
        fake().portraits().addPortrait({{"id", "r-pending"}, {"kind", "avatar"}, {"roleId", "role-2"}, {"status", "pending"}});
        const std::string gate = test::uniqueGate("list");
        // The list's answer is held, which keeps the strip between asking and knowing.
        fake().core().addRule(ServiceRule::on("GET", "workspace/api/roleplay/portraits").once().passThrough(
            [gate](FakeReply &r) { r.heldBy(gate); }));
        test::QmlScene scene;
        QVERIFY(scene.load("import QtQuick\nimport Halvern.Roleplay\n"
                           "Rectangle { color: \"white\"; property alias strip: strip\n"
                           "RoleplayRolePortraits { id: strip; x: 12; y: 12; width: 400 } }",
                           QSize(424, 60)));
        QQuickItem *strip = qvariant_cast<QQuickItem *>(scene.rootItem()->property("strip"));
        strip->setProperty("store", QVariant::fromValue<QObject *>(&world().store));
        strip->setProperty("roleID", QStringLiteral("role-2"));
        // Waiting for the request to reach the fake makes sure that the load is really under way
        // when the text is read.
        QTRY_COMPARE(fake().core().count("GET", "workspace/api/roleplay/portraits"), size_t(1));
        // An unfinished load must not claim that there are no portraits, so the text is still
        // blank.
        QCOMPARE(scene.item("portraitsEmpty")->property("text").toString(), QString());
        fake().core().release(gate);
        // The empty text may appear once the answer is in.
        QTRY_COMPARE(scene.item("portraitsEmpty")->property("text").toString(),
                     localized(QStringLiteral("roleplay.library.portraits.empty")));
        scene.screenshot(QStringLiteral("portraits-role-strip-empty"));
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    void promptsShowThePriceAndTheError()
    {
        RoleplayAlbum &album = world().sessionAlbum();
        test::QmlScene scene;
        QVERIFY(scene.load("import QtQuick\nimport Halvern.Roleplay\n"
                           "Rectangle { color: \"white\"; property alias prompts: prompts\n"
                           "RoleplayPortraitPrompts { id: prompts; anchors.fill: parent } }",
                           QSize(480, 320)));
        // The prompts follow the album alone: setting a confirmation or an error on it is what
        // opens the matching card.
        scene.rootItem()->property("prompts").value<QObject *>()->setProperty(
            "album", QVariant::fromValue<QObject *>(&album));
        // After the await the album holds a confirmation, and the card should open without a
        // further call.
        await(album.requestQuote({QStringLiteral("story-1"), QStringLiteral("p1"), RoleplayPortrait::Kind::portrait,
                                  Stage::trusted, std::nullopt}));
        QQuickItem *overlay = scene.window.contentItem();
        QTRY_VERIFY(test::findItem(overlay, "portraitConfirmationMessage")
                    && test::findItem(overlay, "portraitConfirmationMessage")->isVisible());
        // The text comes from the album, so the card and the model cannot tell the user different
        // prices.
        QCOMPARE(test::findItem(overlay, "portraitConfirmationMessage")->property("text").toString(),
                 album.confirmationMessage());
        QTest::qWait(300);
        scene.screenshot(QStringLiteral("portraits-confirmation"));
        // Tab onto Cancel and Return decline the price.
        QVERIFY(test::standsLeftOf(scene.window, "portraitConfirmationCancel", "portraitConfirmationGenerate"));
        QVERIFY(test::tabOnto(scene.window, "portraitConfirmationCancel"));
        test::pressReturn(scene.window);
        QTRY_VERIFY(!album.confirmation());
        // Declining must not order anything. The earlier quote went to the longer path ending in
        // quote and is not counted here.
        QCOMPARE(fake().core().count("POST", "workspace/api/roleplay/portraits"), size_t(0));
        // The error is set directly on the album, as this part is about showing it and not about
        // how it arises. It follows the declined price, so the two cards are not open together.
        album.setErrorMessage(QStringLiteral("The service is busy."));
        QTRY_VERIFY(test::findItem(overlay, "portraitErrorMessage")
                    && test::findItem(overlay, "portraitErrorMessage")->isVisible());
        QTest::qWait(300);
        scene.screenshot(QStringLiteral("portraits-error"));
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    void aPictureThatCannotBeHadShowsThePlaceholder()
    {
        test::QmlScene scene;
        // The id has no cached picture and was not seeded on the fake, so the attempt to get it
        // has to end without one.
        QVERIFY(scene.load("import QtQuick\nimport Halvern.Roleplay\n"
                           "Rectangle { color: \"white\"\n"
                           "RoleplayPortraitImage { x: 10; y: 10; width: 84; height: 112; portraitID: \"nowhere\" } }",
                           QSize(104, 132)));
        QTRY_VERIFY(scene.item("portraitPlaceholder")->isVisible());
        // The loading sign must give way to the placeholder, otherwise a picture that cannot be
        // had would look as if it were still coming.
        QVERIFY(!scene.item("portraitLoading")->isVisible());
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    void savingCopiesTheFileOrSaysWhyNot()
    {
        RoleplayAlbum &album = world().sessionAlbum();
        album.setPortraits({portrait("a", "cg", "ready")});
        cachePicture("a", Qt::darkCyan);
        RoleplayPortraitViewerModel viewer;
        viewer.setAlbum(&album);
        viewer.setPortraitID("a");
        // Saving copies the file behind this URL, so the test waits until the viewer has it.
        QTRY_VERIFY(!viewer.fileURL().isEmpty());
        // Attached before the first save, so the change to true is counted along with the change
        // back.
        QSignalSpy savingChanges(&viewer, &RoleplayPortraitViewerModel::isSavingChanged);
        viewer.save();
        // The copy runs on the thread pool and may already be done here on a quick machine.
        const bool stillSaving = viewer.isSaving();
        if (stillSaving)
            viewer.save(); // ignored while the first runs
        QTRY_VERIFY(!viewer.isSaving());
        // One save makes two changes, on and off. A second run would have added two more, so this
        // also shows that the repeated call was ignored.
        QCOMPARE(savingChanges.size(), 2);
        QCOMPARE(viewer.saveMessage(), localized(QStringLiteral("library.saved")));
        QVERIFY(QFile::exists(photoLibraryFolder(MediaKind::image) + QStringLiteral("/a.png")));
        // A second copy would have been given a numbered name beside the first, so its absence is
        // the other sign of a single run.
        QVERIFY(!QFile::exists(photoLibraryFolder(MediaKind::image) + QStringLiteral("/a (2).png")));
        // The message of the first save is put away, so the one read below must come from the
        // failed save.
        viewer.dismissSaveMessage();
        // A file where the Pictures folder belongs: the save fails with its reason.
        QDir(photoLibraryFolder(MediaKind::image)).removeRecursively();
        // A plain file now has the folder's name, so the folder can neither be created nor written
        // into. It is closed at once, as its mere presence is enough.
        QFile blocker(photoLibraryFolder(MediaKind::image));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        viewer.save();
        QTRY_VERIFY(!viewer.isSaving());
        QCOMPARE(viewer.saveMessage(), PhotoLibrarySaveError(PhotoLibrarySaveError::Case::permissionDenied).localizedDescription());
        // The blocking file is removed again, so that the folder can be created by a later save.
        QFile::remove(photoLibraryFolder(MediaKind::image));
    }

    void stripCellsAreNamedByStageOrScene()
    {
        RoleplayAlbum &album = world().roleAlbum();
        // One portrait of each kind is ready and a fourth has failed. The album is filled by hand,
        // so the model has them without a load.
        album.setPortraits({portrait("p", "portrait", "ready", "p1", "close"), portrait("c", "cg", "ready"),
                            *RoleplayPortrait::fromJSON(json{{"id", "v"}, {"kind", "avatar"}, {"status", "ready"}}),
                            portrait("f", "portrait", "failed")});
        RoleplayRolePortraitsModel model;
        model.setStore(&world().store);
        model.setRoleID(QStringLiteral("role-1"));
        const QVariantList cells = model.portraits();
        // Four portraits give three cells, because the failed one is left out.
        QCOMPARE(cells.size(), 3);
        // The cells are maps meant for QML, so their values are read by key; a misspelt key would
        // give an empty value and not an error.
        auto cell = [&](int i, const char *key) { return cells[i].toMap().value(QString::fromLatin1(key)); };
        QCOMPARE(cell(0, "accessibleName").toString(), localized(RoleplayAffection::titleKey(Stage::close)));
        QCOMPARE(cell(1, "accessibleName").toString(), localized(QStringLiteral("roleplay.album.scene")));
        // An avatar has no stage to be named by, so it takes the scene text as its name as well.
        QCOMPARE(cell(2, "accessibleName").toString(), localized(QStringLiteral("roleplay.album.scene")));
        // Just the scene is wide; the avatar keeps the upright shape, although both have the same
        // accessible name.
        QCOMPARE(cell(1, "wide").toBool(), true);
        QCOMPARE(cell(2, "wide").toBool(), false);
    }
};

// The class is declared in a source file, so the moc output has to be included after it; without
// that the meta object and the test slots would be missing at link time.
HALVERN_TEST(RoleplayPortraitViewsTest)
#include "RoleplayPortraitViewsTest.moc"
