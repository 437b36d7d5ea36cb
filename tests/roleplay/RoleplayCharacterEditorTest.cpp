#include "RoleplayTestSupport.h"
#include "SamplePicture.h"
#include "TestRegistry.h"

#include "platform/i18n/Localization.h"
#include "roleplay/editor/RoleplayCharacterEditor.h"
#include "roleplay/store/RoleplayStore.h"
#include "ui/images/PictureFile.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::await;
using json = nlohmann::json;

namespace {

json bodyOf(const ServiceLogEntry &entry)
{
    return json::parse(entry.request.body, nullptr, false);
}

} // namespace

// The character editor against the service fake: baselines and the dirty test, validation, the
// exact card a save sends, the reference pictures it synchronises afterwards (and a retry after a
// failed synchronisation), and the picture intake up to the cropper.
class RoleplayCharacterEditorTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    std::optional<test::RoleplayStoreWorld> m_world;
    ServiceFake &fake() { return *m_service->fake; }
    RoleplayStore &store() { return m_world->store; }

    std::unique_ptr<RoleplayCharacterEditor> editorFor(const QString &roleID)
    {
        for (const RoleCard &card : store().roles())
            if (card.id() == roleID)
                return std::make_unique<RoleplayCharacterEditor>(store(), card);
        return nullptr;
    }
    std::unique_ptr<RoleplayCharacterEditor> newEditor()
    {
        return std::make_unique<RoleplayCharacterEditor>(store(), std::nullopt);
    }
    static void waitForPending(RoleplayCharacterEditor &editor, int count)
    {
        QTRY_COMPARE(editor.pendingReferences().size(), count);
    }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init()
    {
        m_world.emplace(fake(), test::StoreTime::real);
        fake().roleplay().addRole({{"id", "ann"},
                                   {"name", "Ann"},
                                   {"prompt", "Kind"},
                                   {"description", "Baker"},
                                   {"tags", json::array({"warm"})},
                                   {"alternateGreetings", json::array({"Hey"})},
                                   {"mood", "sunny"},
                                   {"references", json::array({{{"id", "ref-a"}}, {{"id", "ref-b"}}})}});
        fake().roleplay().addRole({{"id", "sage"}, {"name", " Sage "}, {"builtin", true}, {"prompt", "Wise"}});
        await(store().refresh(true));
    }
    void cleanup()
    {
        m_world.reset();
    }

    // A new editor starts at its baseline (male, every text empty) and closes without asking;
    // any edit makes Cancel ask first.
    void newEditorClosesWithoutAskingUntilEdited()
    {
        auto editor = newEditor();
        QVERIFY(editor->isNew());
        QCOMPARE(editor->genderRaw(), QStringLiteral("male"));
        QVERIFY(!editor->hasChanges());
        QCOMPARE(editor->generateTooltipKey(), QStringLiteral("roleplay.editor.generateNeedsSave"));
        QVERIFY(!editor->canGenerateAvatar());
        QSignalSpy closed(editor.get(), &RoleplayCharacterEditor::closeRequested);
        editor->cancel();
        QCOMPARE(closed.size(), 1);

        editor->setGenderRaw("female");
        QVERIFY(editor->hasChanges());
        editor->cancel();
        QCOMPARE(closed.size(), 1);
        QVERIFY(editor->showingDiscardConfirm());
    }

    // What makes an edited card dirty: an exact text difference (a trailing space counts), a
    // gender, a removed stored picture; the strip counts stored minus removed plus pending.
    void editedCardDirtyTest()
    {
        auto editor = editorFor("ann");
        QVERIFY(!editor->isNew());
        QCOMPARE(editor->genderRaw(), QString()); // no gender stored: no segment
        QVERIFY(!editor->hasChanges());
        QCOMPARE(editor->storedReferenceIDs(), (QStringList{"ref-a", "ref-b"}));
        QCOMPARE(editor->avatarFooterKey(), QStringLiteral("roleplay.editor.avatar.footerGenerate"));

        editor->setDescription("Baker ");
        QVERIFY(editor->hasChanges());
        editor->setDescription("Baker");
        QVERIFY(!editor->hasChanges());

        editor->removeReference("ref-a");
        QVERIFY(editor->hasChanges());
        QCOMPARE(editor->storedReferenceIDs(), QStringList{"ref-b"});
        QCOMPARE(editor->referenceCount(), 1);
        editor->setGenderRaw(QString()); // no way back to none
        QCOMPARE(editor->genderRaw(), QString());
    }

    void validationStopsTheSave_data()
    {
        QTest::addColumn<QString>("roleID");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("errorKey");
        QTest::newRow("name of spaces, prompt empty") << "" << "   " << "" << "roleplay.editor.nameRequired";
        QTest::newRow("prompt of line breaks") << "" << "Cy" << "\n\n" << "roleplay.editor.promptRequired";
        QTest::newRow("built-in name in other letters") << "" << "SAGE" << "Wise" << "roleplay.editor.nameDuplicate";
        QTest::newRow("another card's name") << "sage" << "ann " << "Wise" << "roleplay.editor.nameDuplicate";
    }
    void validationStopsTheSave()
    {
        QFETCH(QString, roleID);
        QFETCH(QString, name);
        QFETCH(QString, prompt);
        QFETCH(QString, errorKey);
        auto editor = roleID.isEmpty() ? newEditor() : editorFor(roleID);
        editor->setName(name);
        editor->setPrompt(prompt);
        await(editor->save());
        QCOMPARE(editor->errorMessage(), std::optional(localized(errorKey)));
        QVERIFY(!editor->isSaving());
        QCOMPARE(fake().core().count("POST", "workspace/api/roles"), size_t(0));
        QCOMPARE(editor->name(), name); // inputs stay as typed
    }

    // Saving an edited card sends its own keys back untouched, the shown texts trimmed, an
    // untouched missing gender as "", and calls the synchronisation; its own name is no duplicate.
    void savingAnEditedCardKeepsWhatItDoesNotShow()
    {
        auto editor = editorFor("ann");
        editor->setDescription("  ");
        editor->setLikes(" bread\n");
        QSignalSpy saved(editor.get(), &RoleplayCharacterEditor::saved);
        QSignalSpy closed(editor.get(), &RoleplayCharacterEditor::closeRequested);
        await(editor->save());
        QCOMPARE(editor->errorMessage(), std::nullopt);
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.first().first().toString(), QStringLiteral("ann"));
        QCOMPARE(closed.size(), 1);
        const json sent = bodyOf(fake().core().requests("POST", "workspace/api/roles").back());
        const json role = sent.contains("role") ? sent["role"] : sent;
        QCOMPARE(role["id"], json("ann"));
        QCOMPARE(role["description"], json(""));
        QCOMPARE(role["likes"], json("bread"));
        QCOMPARE(role["gender"], json(""));
        QCOMPARE(role["tags"], json::array({"warm"}));
        QCOMPARE(role["alternateGreetings"], json::array({"Hey"}));
        QCOMPARE(fake().roleplay().role("ann")->value("likes", ""), std::string("bread"));
    }

    // A synchronisation that fails halfway keeps the sheet open; the editor now edits the card
    // the service made, so Save again sends only the pictures that did not arrive, updates the
    // card instead of creating a second one, and does not call it its own duplicate.
    void retryAfterAFailedSyncSendsOnlyTheRest()
    {
        auto editor = newEditor();
        editor->setName("Cy");
        editor->setPrompt("Curious");
        editor->handlePickedImage(test::solidPNG(QSize(40, 30), Qt::red), RoleplayCharacterEditor::PickPurpose::reference);
        waitForPending(*editor, 1);
        editor->handlePickedImage(test::solidPNG(QSize(30, 40), Qt::blue), RoleplayCharacterEditor::PickPurpose::reference);
        waitForPending(*editor, 2);
        fake().core().addRule(ServiceRule::on("POST", "workspace/api/roles/{roleId}/references")
                                  .nth(2)
                                  .answer(FakeReply::json({{"error", "Busy"}}, 503)));
        QSignalSpy saved(editor.get(), &RoleplayCharacterEditor::saved);
        await(editor->save());
        QVERIFY(editor->errorMessage());
        QCOMPARE(saved.size(), 0);
        QVERIFY(!editor->isSaving());
        QVERIFY(!editor->isNew());
        const QString id = editor->roleID();
        QVERIFY(!id.isEmpty());
        QCOMPARE(editor->pendingReferences().size(), 1);

        editor->clearError();
        await(editor->save());
        QCOMPARE(editor->errorMessage(), std::nullopt);
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.first().first().toString(), id);
        QCOMPARE(fake().core().count("POST", "workspace/api/roles/{roleId}/references"), size_t(3));
        const json stored = *fake().roleplay().role(id.toStdString());
        QCOMPARE(stored["references"].size(), size_t(2));
        int cards = 0;
        for (const json &role : fake().roleplay().roles())
            cards += role.value("name", "") == "Cy";
        QCOMPARE(cards, 1);
    }

    // The picture intake: something that is no picture opens nothing; an avatar picture goes to
    // the cropper and, below ten pictures, also to the strip; at ten it does not.
    void pickedPicturesGoToTheCropperAndTheStrip_data()
    {
        QTest::addColumn<int>("pending");
        QTest::addColumn<bool>("addsReference");
        QTest::newRow("9 shown") << 7 << true;
        QTest::newRow("10 shown") << 8 << false;
    }
    void pickedPicturesGoToTheCropperAndTheStrip()
    {
        QFETCH(int, pending);
        QFETCH(bool, addsReference);
        auto editor = editorFor("ann"); // two stored pictures
        editor->handlePickedImage("not a picture", RoleplayCharacterEditor::PickPurpose::avatar);
        QCOMPARE(editor->errorMessage(), std::optional(localized("roleplay.editor.avatarFailed")));
        QVERIFY(!editor->hasCropRequest());
        editor->clearError();

        for (int i = 0; i < pending; ++i) {
            editor->handlePickedImage(test::solidPNG(QSize(20, 20)), RoleplayCharacterEditor::PickPurpose::reference);
            waitForPending(*editor, i + 1);
        }
        const QByteArray picked = test::solidPNG(QSize(300, 200), Qt::green);
        editor->handlePickedImage(picked, RoleplayCharacterEditor::PickPurpose::avatar);
        QVERIFY(editor->hasCropRequest());
        QCOMPARE(editor->cropData(), picked);
        editor->applyCroppedAvatar(QByteArray(600, 'x'));
        QVERIFY(editor->avatar().startsWith(u"data:image/jpeg;base64,"));
        QVERIFY(!editor->avatar().contains(u'\n'));
        if (addsReference)
            waitForPending(*editor, pending + 1);
        else {
            QTest::qWait(100);
            QCOMPARE(editor->pendingReferences().size(), pending);
            QVERIFY(!editor->canAddReference());
        }
    }

    // Pending pictures are reduced to at most 2048 pixels a side as JPEG; files are read for the
    // upload tile and an unreadable one says so.
    void referencesAreReducedAndFilesRead()
    {
        const std::optional<QByteArray> reduced =
            RoleplayCharacterEditor::reducedReference(test::solidPNG(QSize(4096, 1024)));
        QVERIFY(reduced);
        QVERIFY(reduced->startsWith("\xFF\xD8"));
        const QImage image = QImage::fromData(*reduced);
        QCOMPARE(image.size(), QSize(2048, 512));
        QVERIFY(!RoleplayCharacterEditor::reducedReference("junk"));

        QTemporaryDir dir;
        auto editor = newEditor();
        editor->importFile(dir.filePath("missing.png"), RoleplayCharacterEditor::PickPurpose::avatar);
        QTRY_VERIFY(!editor->isLoadingAvatar());
        QCOMPARE(editor->errorMessage(), std::optional(localized("picture.error.unreadable")));
        editor->clearError();
        QFile file(dir.filePath("face.png"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(test::solidPNG(QSize(64, 64)));
        file.close();
        editor->importFile(file.fileName(), RoleplayCharacterEditor::PickPurpose::avatar);
        QTRY_VERIFY(editor->hasCropRequest());
        editor->dismissCrop();
        QVERIFY(!editor->hasCropRequest());
    }

    // A picked file far larger than any photo is refused before it is read, and the form is
    // usable again at once: the typed edits stay and Save is not held back by a load.
    void hugePickedFileEndsWithAnError_data()
    {
        QTest::addColumn<bool>("fromPhotoPicker");
        QTest::newRow("photo picker") << true;
        QTest::newRow("upload tile") << false;
    }
    void hugePickedFileEndsWithAnError()
    {
        QFETCH(bool, fromPhotoPicker);
        QTemporaryDir dir;
        QFile huge(dir.filePath("huge.jpg"));
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QVERIFY(huge.resize(qint64(3) * 1024 * 1024 * 1024)); // sparse: no disk used
        huge.close();
        auto editor = newEditor();
        editor->setName("Mira");
        QElapsedTimer clock;
        clock.start();
        if (fromPhotoPicker)
            editor->pickFile(QUrl::fromLocalFile(huge.fileName()), false);
        else
            editor->importFile(QUrl::fromLocalFile(huge.fileName()), false);
        QTRY_VERIFY(!editor->isLoadingAvatar());
        QVERIFY2(clock.elapsed() < 5000, "the file was read before its size was checked");
        QVERIFY(editor->errorMessage());
        QVERIFY(editor->errorMessage()->contains(QLocale().formattedDataSize(maxPictureFileBytes, 0, QLocale::DataSizeSIFormat)));
        QVERIFY(!editor->hasCropRequest());
        QCOMPARE(editor->name(), QStringLiteral("Mira"));
        QVERIFY(!editor->isSaving());
    }

    // A stored picture used as the avatar is fetched and cropped; a failed fetch says why.
    void storedReferenceAsAvatar()
    {
        auto editor = editorFor("ann");
        fake().core().addRule(ServiceRule::on("GET", "workspace/api/roles/{roleId}/references/{refId}/image")
                                  .once()
                                  .answer(FakeReply::json({{"error", "Gone"}}, 404)));
        await(editor->useReferenceAsAvatar("ref-a"));
        QVERIFY(editor->errorMessage());
        QVERIFY(!editor->isLoadingAvatar());
        QVERIFY(!editor->hasCropRequest());
    }
};

HALVERN_TEST(RoleplayCharacterEditorTest)
#include "RoleplayCharacterEditorTest.moc"
