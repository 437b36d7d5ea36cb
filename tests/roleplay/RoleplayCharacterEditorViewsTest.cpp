/*
 * Loads the editor form's QML in an offscreen window with a real editor as its `view`, then checks
 * the items it shows and what a click on Save leads to. A card travels from the service fake
 * through a store refresh into the editor and the form, and Save takes it back to the fake, where
 * the last test counts its pictures. The fake is started once for the class, while the store world
 * is rebuilt around each test.
 */
#include "OffscreenQml.h"
#include "QuickItems.h"
#include "RoleplayTestSupport.h"
#include "SamplePicture.h"
#include "TestRegistry.h"

#include "platform/i18n/Localization.h"
#include "platform/log/LogCapture.h"
#include "roleplay/editor/RoleplayCharacterEditor.h"
#include "roleplay/store/RoleplayStore.h"

#include <QSignalSpy>

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::await;
using json = nlohmann::json;

namespace {

const QString formUrl = QStringLiteral("qrc:/qt/qml/Halvern/Roleplay/RoleplayCharacterEditorForm.qml");

// An item that is not found counts as not shown, so `!shows(...)` holds both for a hidden item and
// for one the form never created.
bool shows(QQuickItem *root, const QString &name)
{
    QQuickItem *item = test::findItem(root, name);
    return item && item->isVisible();
}

} // namespace

// The character editor offscreen, new and editing, against the service fake: its sections and
// tiles show as the state says, Save goes through the form, and no QML warning appears.
class RoleplayCharacterEditorViewsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    std::optional<test::RoleplayStoreWorld> m_world;
    ServiceFake &fake() { return *m_service->fake; }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init()
    {
        m_world.emplace(fake(), test::StoreTime::real);
        fake().roleplay().addRole({{"id", "ann"},
                                   {"name", "Ann"},
                                   {"prompt", "A kind baker who hums while she works."},
                                   {"gender", "female"},
                                   {"temporary", true},
                                   {"likes", "Fresh bread"},
                                   {"references", json::array({{{"id", "ref-a"}}})}});
        await(m_world->store.refresh(true));
    }
    void cleanup()
    {
        m_world.reset();
    }

    void newCharacterForm()
    {
        // The order of these locals matters: they are destroyed in reverse, so the form goes
        // before the editor it is bound to, and the log capture already runs when the QML loads.
        RoleplayCharacterEditor editor(m_world->store, std::nullopt);
        LogCapture log;
        test::OffscreenQml qml;
        QVERIFY(qml.load(formUrl, {{"view", QVariant::fromValue(&editor)}}, QSize(600, 900)));
        QQuickItem *root = qml.window.contentItem();
        QTRY_VERIFY(shows(root, "photoTile"));
        QVERIFY(!test::findItem(root, "generateTile")->isEnabled());
        QVERIFY(shows(root, "addReferencePhoto"));
        QVERIFY(!shows(root, "removeAvatarButton"));
        QVERIFY(test::findItem(root, "gender_male")->property("checked").toBool());
        test::saveScreenshot(qml.window, "character-editor-new");

        // Save with nothing filled in shows the alert and keeps the form.
        QVERIFY(test::clickSettled(root, "saveButton"));
        QObject *alert = qml.object->findChild<QObject *>("errorAlert");
        QVERIFY(alert);
        QTRY_VERIFY(alert->property("opened").toBool());
        // Name and prompt are both empty here, but only the name is reported, because it is
        // checked first.
        QCOMPARE(editor.errorMessage(), std::optional(localized("roleplay.editor.nameRequired")));
        QVERIFY2(test::warningsIn(log).isEmpty(), qPrintable(test::warningsIn(log).join('\n')));
    }

    void editingFormSaves()
    {
        // Relies on init() having added Ann and refreshed the store; without the refresh there
        // would be no first role.
        RoleplayCharacterEditor editor(m_world->store, m_world->store.roles().first());
        LogCapture log;
        test::OffscreenQml qml;
        QVERIFY(qml.load(formUrl, {{"view", QVariant::fromValue(&editor)}}, QSize(600, 900)));
        QQuickItem *root = qml.window.contentItem();
        QTRY_VERIFY(shows(root, "storedReference_ref-a"));
        QVERIFY(test::findItem(root, "gender_female")->property("checked").toBool());
        QVERIFY(test::findItem(root, "generateTile")->isEnabled());
        // The picture is handed straight to the editor, with no file dialog. It becomes pending
        // only after a while, hence the retrying check.
        editor.handlePickedImage(test::samplePortraitPNG(200), RoleplayCharacterEditor::PickPurpose::reference);
        QTRY_VERIFY(shows(root, "pendingReference"));
        test::saveScreenshot(qml.window, "character-editor-edit");

        QSignalSpy closed(&editor, &RoleplayCharacterEditor::closeRequested);
        QVERIFY(test::clickSettled(root, "saveButton"));
        QTRY_COMPARE(closed.size(), 1);
        // One stored picture (ref-a) plus the one just uploaded makes two, so saving neither drops
        // the old one nor closes before the upload is done.
        QCOMPARE(fake().roleplay().role("ann")->at("references").size(), size_t(2));
        QVERIFY2(test::warningsIn(log).isEmpty(), qPrintable(test::warningsIn(log).join('\n')));
    }
};

HALVERN_TEST(RoleplayCharacterEditorViewsTest)
#include "RoleplayCharacterEditorViewsTest.moc"
