/*
 * Drives the editor's avatar job through a fake service, from the request over the price to the
 * finished or abandoned job. Before a test runs, the role already owns one ready avatar, "old",
 * loaded into its album. The editor under test and the test body meet on that album: the editor
 * raises the price there, and the test accepts or declines it there. The set of ids kept by the
 * job tells a new picture from "old", and it is empty again once the job has ended.
 */
#include "PortraitTestSupport.h"
#include "SamplePicture.h"
#include "TestRegistry.h"

#include "roleplay/editor/RoleplayCharacterEditor.h"

#include <QTemporaryDir>

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::await;

// The character editor's generated avatar against the fake's portraits: the job's baseline, the
// price confirmation, and the ready picture adopted into the cropper; a declined price ends the
// job; a picture that was ready before the job is never taken.
class RoleplayEditorAvatarJobTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    // Built on the service's fake, so it is declared after m_service and is destroyed before it.
    std::unique_ptr<test::PortraitWorld> m_world;
    QTemporaryDir m_files;
    QStringList m_fetched;
    ServiceFake &fake() { return *m_service->fake; }

    std::unique_ptr<RoleplayCharacterEditor> editor()
    {
        RoleplayCharacterEditor::Fetchers fetchers;
        // Records the id it was asked for and writes a real 64 by 64 PNG under that id, so a test
        // can check which picture the editor took. It captures this, so an editor must not outlive
        // the test object.
        fetchers.portraitFile = [this](QString id) -> QCoro::Task<QString> {
            m_fetched << id;
            const QString path = m_files.filePath(id + QStringLiteral(".png"));
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(test::solidPNG(QSize(64, 64)));
            co_return path;
        };
        return std::make_unique<RoleplayCharacterEditor>(m_world->store, m_world->store.roles().first(), fetchers);
    }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init()
    {
        m_world = std::make_unique<test::PortraitWorld>(fake());
        m_fetched.clear();
        fake().roleplay().addRole({{"id", "role-1"}, {"name", "Mira"}, {"prompt", "Sly"}});
        fake().portraits().addPortrait({{"id", "old"}, {"kind", "avatar"}, {"roleId", "role-1"}, {"status", "ready"}});
        // The refresh fills the store's roles, where editor() takes the first one; the list must
        // not be empty by then.
        await(m_world->store.refresh(true));
        await(m_world->roleAlbum().load());
    }
    void cleanup() { m_world.reset(); }

    void aReadyAvatarMissingFromTheBaselineIsAdopted()
    {
        auto job = editor();
        QVERIFY(job->canGenerateAvatar());
        QCOMPARE(job->generateTooltipKey(), QStringLiteral("roleplay.editor.generateAvatar"));
        await(job->generateAvatar());
        RoleplayAlbum &album = m_world->roleAlbum();
        QVERIFY(album.hasConfirmation());
        QCOMPARE(job->avatarJobBaseline(), std::optional(QSet<QString>{"old"}));
        QCOMPARE(job->avatarStatusKey(), QStringLiteral("roleplay.editor.generatingAvatar"));
        QVERIFY(!job->canGenerateAvatar());

        // Set before the purchase, so the new portrait is still pending after generate and turns
        // ready once tick has run.
        fake().portraits().setReadyAfterFetches(1);
        await(album.generate(*album.confirmation()));
        QVERIFY(album.hasPendingPortraits());
        QVERIFY(job->avatarJobBaseline()); // still waiting for the picture
        m_world->tick();
        QTRY_VERIFY(job->hasCropRequest());
        QCOMPARE(job->avatarJobBaseline(), std::nullopt);
        QCOMPARE(m_fetched.size(), 1);
        QVERIFY(m_fetched.first() != QStringLiteral("old"));
        QVERIFY(job->canGenerateAvatar());
    }

    void aDeclinedPriceEndsTheJob()
    {
        auto job = editor();
        await(job->generateAvatar());
        RoleplayAlbum &album = m_world->roleAlbum();
        QVERIFY(album.hasConfirmation());
        album.declineConfirmation();
        // The job notices the declined price asynchronously, so its end is waited for; the checks
        // after it can then be immediate.
        QTRY_COMPARE(job->avatarJobBaseline(), std::nullopt);
        QCOMPARE(job->avatarStatusKey(), QString());
        QVERIFY(!job->hasCropRequest());
        QVERIFY(m_fetched.isEmpty());
    }
};

HALVERN_TEST(RoleplayEditorAvatarJobTest)
#include "RoleplayEditorAvatarJobTest.moc"
