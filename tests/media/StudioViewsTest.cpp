/*
 * Drives the two studio views through their states by changing the service fake, the model or the
 * window width, then reading back which named QML items are visible. One fixture is started for
 * the whole class and reset before each test and each data row, so a test sets up its catalogue
 * reply, sign-in and records first and loads the scene afterwards. Clicks and keys travel from the
 * view into the StudioScreenModel, while direct model calls travel the other way. Replies held
 * under a name keep short states such as loading or uploading in place until the test releases
 * them.
 */
#include "OffscreenQml.h"
#include "QmlScene.h"
#include "StudioTestSupport.h"
#include "TestRegistry.h"

#include "media/studio/StudioScreenModel.h"
#include "platform/i18n/Localization.h"
#include "ui/Theme.h"

#include <QQuickItem>
#include <QTemporaryDir>

using namespace halvern;
using namespace halvern::fakes;
using namespace halvern::test;
using json = nlohmann::json;

// Both studios offscreen against the service fake's catalogue: the five states in their order,
// the form's sections for a mode, the generate row, the reference tiles, the split at 700
// points and the error alert, in light and dark, with no QML warnings.
class StudioViewsTest : public QObject {
    Q_OBJECT

    MediaJobFixture f;

    // Puts the kind into a one-element QML document. With usesPicker false, the tests read
    // showingPicker from the model and hand over files themselves.
    static QByteArray studioQml(const QString &kind)
    {
        return QStringLiteral(R"(
import QtQuick
import Halvern.Media
GenerationStudioView { kind: "%1"; isActive: true; usesPicker: false }
)")
            .arg(kind)
            .toUtf8();
    }
    // Gives null when the root has no screen property of this type, so use it only after load()
    // has succeeded.
    static StudioScreenModel *screenOf(QmlScene &scene)
    {
        return qvariant_cast<StudioScreenModel *>(scene.rootItem()->property("screen"));
    }
    // Counts only items that are effectively visible: an item under a hidden parent is left out,
    // and a null or missing match gives an empty list.
    static QList<QQuickItem *> findAll(QQuickItem *root, const QString &name)
    {
        QList<QQuickItem *> out;
        for (QQuickItem *item : allItems(root))
            if (item->objectName() == name && item->isVisible())
                out.append(item);
        return out;
    }
    // A missing item and a hidden one both count as not shown. A negated check therefore holds
    // whether the view unloads a section or only hides it.
    static bool shows(QmlScene &scene, const char *name)
    {
        QQuickItem *item = scene.item(QString::fromLatin1(name));
        return item && item->isVisible();
    }
    // The marker text makes a missing item fail the comparison with a readable message, and keeps
    // it apart from an item whose text is empty.
    static QString textOf(QQuickItem *scope, const char *name)
    {
        QQuickItem *item = findItem(scope, QString::fromLatin1(name));
        return item ? item->property("text").toString() : QStringLiteral("<none>");
    }
    // A failing QVERIFY2 returns from this helper only. The test is marked as failed, but the
    // caller runs on, which is why the call comes last in a scope.
    static void verifyNoWarnings(QmlScene &scene)
    {
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join(QLatin1Char('\n'))));
    }
    void addRecords(const QString &kindRaw, int count)
    {
        // Each record is a minute older than the one before: with a count of 3 they are dated now,
        // 60 s ago and 120 s ago, so their order by date is fixed.
        for (int i = 0; i < count; ++i) {
            auto record = std::make_unique<GeneratedMediaRecord>(
                QUuid::createUuid(), MediaKind::image, QStringLiteral("record %1").arg(i), QStringLiteral("m"),
                QStringLiteral("p"), QString(), QStringLiteral("generating"), std::nullopt, std::nullopt,
                QDateTime::currentDateTimeUtc().addSecs(-60 * i));
            // The constructor is given the image kind for each record; the raw kind set here is
            // what makes a record belong to the video studio.
            record->setKindRaw(kindRaw);
            // The context takes ownership, so the record must be complete before this line.
            f.context->insert(std::move(record));
        }
        QVERIFY(f.context->save());
    }

private slots:
    void initTestCase()
    {
        f.start();
        // The lambda reads f.context at each call instead of keeping the pointer from now, so it
        // follows the fixture if that changes its context.
        installMediaContextSource([this] { return f.context; });
        // Pins the language, so that the texts compared below do not depend on the machine's
        // locale.
        UserDefaults::standard().setString(QStringLiteral("app_language"), QStringLiteral("en"));
    }
    void cleanupTestCase()
    {
        // The theme is shared by the whole process, so a dark look left by a failed test must not
        // reach later ones.
        Theme::shared().setDark(false);
        // The installed source captures this object, so it is taken out before the fixture it
        // reads from stops.
        installMediaContextSource({});
        f.stop();
    }
    void init()
    {
        // Runs before each data row as well. The tests rely on starting signed out and without
        // records from an earlier row: the first expects the sign-in panel, and the last an empty
        // results pane.
        f.reset();
        f.media().setCatalog(studioCatalog());
    }

    void statesInTheirOrder_data()
    {
        // The title column holds a localization key, which the test resolves when it compares.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("emptyTitle");
        QTest::newRow("image") << "image" << "image.empty.title";
        QTest::newRow("video") << "video" << "video.empty.title";
    }
    // Walks one studio from signed out through loading, failed and empty to the form. The
    // signed-out part has a scene of its own, gone before the sign-in, so the second scene starts
    // its catalogue load already signed in.
    void statesInTheirOrder()
    {
        QFETCH(QString, kind);
        QFETCH(QString, emptyTitle);
        {
            QmlScene scene;
            QVERIFY(scene.load(studioQml(kind), QSize(800, 600)));
            // The state may arrive only after the event loop has run, so the first check of each
            // new state polls; the checks that follow it can be immediate.
            QTRY_VERIFY(shows(scene, "signInPanel"));
            QCOMPARE(textOf(scene.item(QStringLiteral("signInPanel")), "panelTitle"),
                     localized(QStringLiteral("studio.corvina.signIn.title")));
            scene.screenshot(QStringLiteral("studio-%1-signin").arg(kind));
            clickCentre(findItem(scene.item(QStringLiteral("signInPanel")), QStringLiteral("panelButton")));
            // The panel's button leads to the settings by writing the active tab into the user
            // defaults, and this is where the click can be seen.
            QCOMPARE(UserDefaults::standard().string(QStringLiteral("active_tab")), QStringLiteral("settings"));
            verifyNoWarnings(scene);
        }

        f.signIn();
        // The reply has to be set before the scene loads, because loading starts the request.
        // Holding it keeps the loading panel up; without that the failure could arrive before the
        // panel is ever seen.
        f.media().setCatalogReply(FakeReply::json({{"error", "down for maintenance"}}, 503).heldBy("catalogue"));
        QmlScene scene;
        QVERIFY(scene.load(studioQml(kind), QSize(800, 600)));
        QTRY_VERIFY(shows(scene, "loadingPanel"));
        QVERIFY(!shows(scene, "signInPanel"));
        f.fake().core().release("catalogue");
        QTRY_VERIFY(shows(scene, "failedPanel"));
        // The expected text is built from the same status and the error field of the reply's body,
        // so the panel must show the service's own message and not a general one.
        QCOMPARE(textOf(scene.item(QStringLiteral("failedPanel")), "panelDescription"),
                 APIError::httpError(503, QStringLiteral("down for maintenance")).errorDescription());
        scene.screenshot(QStringLiteral("studio-%1-failed").arg(kind));

        // The retry loads a catalogue without this kind: the empty panel.
        json other = studioCatalog();
        // Index 2 of the series is the video one. Erasing it leaves the video studio without a
        // series, and keeping it alone does the same to the image studio. A change to the order in
        // studioCatalog() has to be followed here.
        if (kind == u"video")
            other["series"].erase(2);
        else
            other["series"] = json::array({other["series"][2]});
        f.media().setCatalogReply(FakeReply::json(other));
        clickCentre(findItem(scene.item(QStringLiteral("failedPanel")), QStringLiteral("panelButton")));
        QTRY_VERIFY(shows(scene, "emptyPanel"));
        QCOMPARE(textOf(scene.item(QStringLiteral("emptyPanel")), "panelTitle"), localized(emptyTitle));

        f.media().setCatalogReply(FakeReply::json(studioCatalog()));
        // This reload is started on the model, not by a click, and the open scene must follow it
        // from the empty panel to the form.
        screenOf(scene)->studio()->startLoadingCatalog(true);
        QTRY_VERIFY(shows(scene, "studioFormSections"));
        QVERIFY(!shows(scene, "emptyPanel"));
        QCOMPARE(shows(scene, "videoInfo"), kind == u"video");
        QCOMPARE(shows(scene, "modePicker"), kind == u"image"); // the video series has one mode
        verifyNoWarnings(scene);
    }

    void formSectionsFollowTheMode()
    {
        f.signIn();
        QmlScene scene;
        // 600 points of width keep the view below the split, and 1300 of height leave room for the
        // whole form, which the check of the disclosure's position further down confirms.
        QVERIFY(scene.load(studioQml(QStringLiteral("image")), QSize(600, 1300)));
        StudioScreenModel *screen = screenOf(scene);
        QTRY_VERIFY(shows(scene, "studioFormSections"));
        StudioViewModel *studio = screen->studio();
        // No series or mode has been chosen yet, so this is the studio's own default. It has a
        // prompt but neither basic nor advanced parameters.
        QCOMPARE(studio->modeID(), QStringLiteral("beta-2"));
        QVERIFY(shows(scene, "modePicker"));
        QVERIFY(shows(scene, "promptSection"));
        QVERIFY(!shows(scene, "basicSection"));
        QVERIFY(!shows(scene, "advancedSection"));

        // Changing the series also changes the mode to one of that series, and the sections
        // follow: basic and advanced appear, with the advanced form still folded.
        studio->setSeriesID(QStringLiteral("alpha"));
        QTRY_VERIFY(shows(scene, "modePicker"));
        QCOMPARE(studio->modeID(), QStringLiteral("alpha-t2i"));
        QTRY_VERIFY(shows(scene, "basicSection"));
        QVERIFY(shows(scene, "advancedSection"));
        QVERIFY(!shows(scene, "advancedForm"));
        QQuickItem *disclosure = scene.item(QStringLiteral("advancedDisclosure"));
        const QPointF at = disclosure->mapToScene(QPointF(disclosure->width() / 2, disclosure->height() / 2));
        // The disclosure's centre must lie inside the window; the message gives the y position if
        // the form has grown past it.
        QVERIFY2(at.y() < scene.window.height(), qPrintable(QString::number(at.y())));
        // Sets the control's property instead of clicking it. The change has to reach the model,
        // and the form then opens from the model's value.
        disclosure->setProperty("checked", true);
        QTRY_VERIFY(studio->showsAdvanced());
        QTRY_VERIFY(shows(scene, "advancedForm"));
        QVERIFY(studio->showsAdvanced());

        // The generate row: disabled with its hint until a prompt is typed.
        QQuickItem *generate = scene.item(QStringLiteral("generateSection"));
        QTRY_VERIFY(findItem(generate, QStringLiteral("disabledHint"))->isVisible());
        QVERIFY(!findItem(generate, QStringLiteral("generateRow"))->isEnabled());
        QQuickItem *editor = scene.item(QStringLiteral("promptEditor"));
        // Key events go to the window, which passes them to the item with active focus, so the
        // editor must hold it before the typing starts.
        editor->forceActiveFocus();
        QTRY_VERIFY(screen->isPromptFocused());
        // Sends the nine characters one at a time as a user would. toLatin1() limits this text to
        // Latin-1 characters.
        for (const QChar c : QStringLiteral("a red fox"))
            QTest::keyClick(&scene.window, c.toLatin1());
        QCOMPARE(studio->prompt(), QStringLiteral("a red fox"));
        QVERIFY(!shows(scene, "promptPlaceholder"));
        QTRY_VERIFY(findItem(generate, QStringLiteral("generateRow"))->isEnabled());
        QVERIFY(!findItem(generate, QStringLiteral("disabledHint"))->isVisible());
        scene.screenshot(QStringLiteral("studio-image-form"));

        // Busy: the red stop button with the progress line and never the hint, even when the
        // form has become invalid meanwhile.
        studio->generation()->setGenerating(true);
        // When idle, an empty prompt brings the hint back and disables the row, as checked above.
        // Here the running generation has to win over it.
        studio->setPrompt(QString());
        studio->reportProgress(QStringLiteral("Generating… 6 s"), nullptr);
        QTRY_VERIFY(findItem(generate, QStringLiteral("stopButton"))->isVisible());
        QVERIFY(!findItem(generate, QStringLiteral("primaryButton"))->isVisible());
        QVERIFY(!findItem(generate, QStringLiteral("disabledHint"))->isVisible());
        // The row must stay enabled, since a disabled parent would also disable the stop button
        // inside it.
        QVERIFY(findItem(generate, QStringLiteral("generateRow"))->isEnabled());
        QCOMPARE(textOf(generate, "busyLine"), QStringLiteral("Generating… 6 s"));
        scene.screenshot(QStringLiteral("studio-image-busy"));
        studio->generation()->setGenerating(false);

        // Hiding the studio drops the prompt's focus.
        editor->forceActiveFocus();
        QTRY_VERIFY(screen->isPromptFocused());
        // The model's flag must be false as soon as the property is set, whereas the editor may
        // give up its active focus a little later; hence one immediate and one polling check.
        scene.rootItem()->setProperty("isActive", false);
        QVERIFY(!screen->isPromptFocused());
        QTRY_VERIFY(!editor->hasActiveFocus());
        // An inactive studio offers no title.
        QCOMPARE(scene.rootItem()->property("title").toString(), QString());
        verifyNoWarnings(scene);
    }

    void referenceTiles()
    {
        json catalog = studioCatalog();
        // Gives the second mode of the first series two slots: face is required and takes two
        // images, style is optional and takes one. The catalogue must be changed before the scene
        // loads it.
        catalog["series"][0]["modes"][1]["refs"] = json::array(
            {{{"field", "face"}, {"label", "Face"}, {"max", 2}, {"required", true}},
             {{"field", "style"}, {"label", "Style"}, {"max", 1}}});
        f.media().setCatalog(catalog);
        f.signIn();
        QmlScene scene;
        QVERIFY(scene.load(studioQml(QStringLiteral("image")), QSize(600, 900)));
        StudioScreenModel *screen = screenOf(scene);
        QTRY_VERIFY(shows(scene, "studioFormSections"));
        screen->studio()->setSeriesID(QStringLiteral("alpha"));
        screen->studio()->setModeID(QStringLiteral("alpha-edit"));
        QQuickItem *face = nullptr;
        // The sections appear only after the mode change has reached the view, so the lookup is
        // repeated until face exists and is visible.
        QTRY_VERIFY((face = scene.item(QStringLiteral("referenceSection_face"))) && face->isVisible());
        QQuickItem *style = scene.item(QStringLiteral("referenceSection_style"));
        QCOMPARE(textOf(face, "referenceTitle"), QStringLiteral("Face")); // two slots: each titled
        QVERIFY(findItem(face, QStringLiteral("requiredMark"))->isVisible());
        QCOMPARE(textOf(face, "sectionFooter"), localized(QStringLiteral("studio.reference.need")));
        QVERIFY(findItem(face, QStringLiteral("addTile"))->isVisible());
        QCOMPARE(textOf(style, "referenceTitle"), QStringLiteral("Style"));
        QVERIFY(findItem(style, QStringLiteral("addTile"))->isVisible());
        QVERIFY(!findItem(style, QStringLiteral("requiredMark"))->isVisible());
        // The footer asks for a missing image, so an optional slot that is empty shows none.
        QVERIFY(!findItem(style, QStringLiteral("sectionFooter"))->isVisible());

        // The add tile asks for the picker of its slot.
        clickCentre(findItem(face, QStringLiteral("addTile")));
        QVERIFY(screen->showingPicker());
        QCOMPARE(screen->pickerSlot()->field, QStringLiteral("face"));

        // While an upload runs the slot shows the uploading tile; then the new tile.
        f.fake().core().addRule(ServiceRule::on("POST", "workspace/api/generate/upload")
                                    .passThrough([](FakeReply &reply) { reply.heldBy("upload"); }));
        // The folder and its picture are deleted with this object, so it has to live until the
        // upload has read the file.
        QTemporaryDir dir;
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(QColor(230, 120, 60));
        const QString path = dir.filePath(QStringLiteral("face.png"));
        QVERIFY(picture.save(path, "PNG"));
        // Takes the place of the picker's answer. The call names no slot: the images go to the one
        // whose add tile was clicked above, so that click has to come first.
        screen->takePickedFiles({QUrl::fromLocalFile(path)});
        QTRY_VERIFY(findItem(scene.item(QStringLiteral("referenceSection_face")), QStringLiteral("uploadingTile"))->isVisible());
        // Uploading belongs to a single slot, so style keeps its add tile while face shows the
        // uploading one in place of its own.
        QVERIFY(findItem(scene.item(QStringLiteral("referenceSection_style")), QStringLiteral("addTile"))->isVisible());
        QVERIFY(!findItem(scene.item(QStringLiteral("referenceSection_face")), QStringLiteral("addTile"))->isVisible());
        // The reply is held only once the request arrived.
        QTRY_COMPARE_WITH_TIMEOUT(f.fake().core().count("POST", "workspace/api/generate/upload"), size_t(1), 20000);
        f.fake().core().release("upload");
        QTRY_COMPARE(findAll(scene.item(QStringLiteral("referenceSection_face")), QStringLiteral("referenceTile")).size(), 1);
        // Looks the section up again, because the pointer from before the upload would be stale if
        // the view had rebuilt its sections.
        face = scene.item(QStringLiteral("referenceSection_face"));
        QTRY_VERIFY(findItem(face, QStringLiteral("addTile"))->isVisible());
        // With one of two images in place the add tile is back and the request for an image is
        // gone. The mark stays, since it says that the slot is required and not that something is
        // missing.
        QVERIFY(!findItem(face, QStringLiteral("sectionFooter"))->isVisible());
        QVERIFY(findItem(face, QStringLiteral("requiredMark"))->isVisible());
        scene.screenshot(QStringLiteral("studio-image-references"));

        clickCentre(findItem(face, QStringLiteral("removeButton")));
        QTRY_VERIFY(screen->studio()->references()->images(QStringLiteral("face")).isEmpty());
        verifyNoWarnings(scene);
    }

    // A slot without room shows no trailing tile, also while it uploads; a full slot neither.
    void trailingTileOnlyWhileThereIsRoom_data()
    {
        QTest::addColumn<int>("maxItems");
        QTest::addColumn<int>("held");
        QTest::addColumn<bool>("uploading");
        QTest::addColumn<bool>("addTile");
        QTest::addColumn<bool>("uploadingTile");
        // A trailing tile needs held to be less than maxItems, and uploading then decides which
        // one it is: 1 of 3 gives the add tile or the uploading tile, 2 of 2 gives neither. A
        // maxItems of 0 means no images at all, not an unlimited number.
        QTest::newRow("takes nothing") << 0 << 0 << false << false << false;
        QTest::newRow("takes nothing, uploading") << 0 << 0 << true << false << false;
        QTest::newRow("room") << 3 << 1 << false << true << false;
        QTest::newRow("room, uploading") << 3 << 1 << true << false << true;
        QTest::newRow("full, uploading") << 2 << 2 << true << false << false;
    }
    void trailingTileOnlyWhileThereIsRoom()
    {
        QFETCH(int, maxItems);
        QFETCH(int, held);
        QFETCH(bool, uploading);
        QmlScene scene;
        // Loads the section alone, without a studio or model. The script expression creates as
        // many images as the row asks for, with ids img0, img1 and so on.
        QVERIFY(scene.load(QStringLiteral(R"(
import QtQuick
import Halvern.Media
ReferenceImagesSection {
    maxItems: %1
    isUploading: %2
    images: Array.from({length: %3}, (_, i) => ({id: "img" + i, thumbnail: ""}))
}
)")
                               .arg(maxItems)
                               .arg(uploading ? "true" : "false")
                               .arg(held)
                               .toUtf8(),
                           QSize(400, 160)));
        QTRY_COMPARE(findAll(scene.rootItem(), QStringLiteral("referenceTile")).size(), held);
        // QTEST compares with the data column of the given name, so the columns must keep the
        // names used here.
        QTEST(findItem(scene.rootItem(), QStringLiteral("addTile"))->isVisible(), "addTile");
        QTEST(findItem(scene.rootItem(), QStringLiteral("uploadingTile"))->isVisible(), "uploadingTile");
        // Without a label of its own the section falls back to the general title, unlike the two
        // titled slots in referenceTiles().
        QCOMPARE(textOf(scene.rootItem(), "referenceTitle"), localized(QStringLiteral("studio.reference")));
        verifyNoWarnings(scene);
    }

    void splitAtSevenHundredPoints_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("dark");
        QTest::newRow("image light") << "image" << false;
        QTest::newRow("video dark") << "video" << true;
        QTest::newRow("image dark") << "image" << true;
        QTest::newRow("video light") << "video" << false;
    }
    void splitAtSevenHundredPoints()
    {
        QFETCH(QString, kind);
        QFETCH(bool, dark);
        // The look and the records are in place before the scene loads, so the first layout
        // already shows both.
        Theme::shared().setDark(dark);
        addRecords(kind, 3);
        f.signIn();
        QmlScene scene;
        QVERIFY(scene.load(studioQml(kind), QSize(1000, 760)));
        QTRY_VERIFY(shows(scene, "studioFormSections"));
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
        QTRY_VERIFY(shows(scene, "resultsPane"));
        // Beside the results the form has a fixed width of 440; without them it takes the whole
        // width, as the 699.5 below shows.
        QCOMPARE(scene.item(QStringLiteral("formColumn"))->width(), 440.0);
        QVERIFY(!shows(scene, "recentSection"));
        QTRY_COMPARE(findAll(scene.item(QStringLiteral("resultsGrid")), QStringLiteral("thumbnail")).size(), 3);
        scene.screenshot(QStringLiteral("studio-%1-split-%2").arg(kind, look));

        // Half a point below the limit must still be narrow, which would fail if the width were
        // rounded to 700 before the comparison. Exactly 700 is wide again.
        scene.rootItem()->setWidth(699.5);
        // In the narrow layout the pane does not exist at all, which is stricter than being
        // hidden.
        QTRY_VERIFY(!scene.item(QStringLiteral("resultsPane")));
        QCOMPARE(scene.item(QStringLiteral("formColumn"))->width(), 699.5);
        QTRY_VERIFY(shows(scene, "recentSection"));
        // All three records are stored for either kind, but the narrow video form shows just two
        // of them.
        QCOMPARE(findAll(scene.item(QStringLiteral("recentGrid")), QStringLiteral("thumbnail")).size(),
                 kind == u"video" ? 2 : 3);
        scene.rootItem()->setWidth(700);
        QTRY_VERIFY(shows(scene, "resultsPane"));
        QVERIFY(!shows(scene, "recentSection"));
        QCOMPARE(scene.item(QStringLiteral("formColumn"))->width(), 440.0);

        scene.rootItem()->setWidth(600);
        QTRY_VERIFY(shows(scene, "recentSection"));
        scene.screenshot(QStringLiteral("studio-%1-narrow-%2").arg(kind, look));

        // The error alert; dismissing it clears the message so the same failure shows again.
        StudioScreenModel *screen = screenOf(scene);
        screen->studio()->generation()->setErrorMessage(QStringLiteral("The service is busy."));
        // Searched among the root's QObject children, because a popup is not an item of the visual
        // tree and its opened state is read by property name.
        QObject *alert = scene.rootItem()->findChild<QObject *>(QStringLiteral("studioErrorAlert"));
        QVERIFY(alert);
        QTRY_VERIFY(alert->property("opened").toBool());
        scene.screenshot(QStringLiteral("studio-%1-alert-%2").arg(kind, look));
        // Closing the alert in the view must clear the message in the model; dismissAlert()
        // further down tests the opposite direction, from the model to the view.
        QTest::keyClick(&scene.window, Qt::Key_Escape);
        QTRY_VERIFY(!screen->alertMessage().isValid());
        screen->studio()->generation()->setErrorMessage(QStringLiteral("The service is busy."));
        QTRY_VERIFY(alert->property("opened").toBool());
        screen->dismissAlert();
        QTRY_VERIFY(!alert->property("visible").toBool());
        // Skipped if a check above fails. The next row sets its own look anyway, and
        // cleanupTestCase() restores the light one at the end.
        Theme::shared().setDark(false);
        verifyNoWarnings(scene);
    }

    void emptyResultsShowTheIllustration()
    {
        f.signIn();
        QmlScene scene;
        // At 1000 points the results pane is shown, and with no records it holds the illustration
        // instead of a heading; the recent section belongs to the narrow layout.
        QVERIFY(scene.load(studioQml(QStringLiteral("video")), QSize(1000, 700)));
        QTRY_VERIFY(shows(scene, "resultsEmpty"));
        QVERIFY(!shows(scene, "resultsHeading"));
        QVERIFY(!shows(scene, "recentWrapper"));
        scene.screenshot(QStringLiteral("studio-video-empty-results"));
        verifyNoWarnings(scene);
    }
};

HALVERN_TEST(StudioViewsTest)
#include "StudioViewsTest.moc"
