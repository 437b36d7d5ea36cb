/*
 * Checks the stored records for generated media and personas: which fields a new record leaves
 * absent, how raw strings map to the video flag and the generation status, and that values survive
 * a save and a second opening of the store file. The raw strings are what is stored and the typed
 * getters derive from them, so an unknown value is read leniently and kept as it is. The
 * conversion tests work on a loose record from newMedia, while the round trip goes through a
 * context.
 */
#include "TestRegistry.h"

#include "StoreFixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace halvern;
using namespace halvern::test;

using Status = GeneratedMediaRecord::GenerationStatus;

namespace {
// Returns an image record with an empty location that belongs to no context yet. The caller owns
// it until it is handed to a context's insert.
std::unique_ptr<GeneratedMediaRecord> newMedia(const std::optional<QString> &status = QStringLiteral("generating"))
{
    return std::make_unique<GeneratedMediaRecord>(QUuid::createUuid(), MediaKind::image, "a cat", "img-1",
                                                  "DazirodAv", "", status, QStringLiteral("submitting"),
                                                  std::nullopt, at(42));
}
} // namespace

class MediaAndPersonaTest : public QObject {
    Q_OBJECT
private slots:
    void initializerLeavesJobFieldsAbsent()
    {
        auto media = newMedia();
        QCOMPARE(media->kindRaw(), QStringLiteral("image"));
        QCOMPARE(media->generationStatusRaw(), QStringLiteral("generating"));
        QCOMPARE(media->statusDetail(), QStringLiteral("submitting"));
        QVERIFY(!media->failureReason());
        QVERIFY(!media->taskID());
        QVERIFY(!media->providerBaseURL());
        QVERIFY(!media->credentialID());
        QVERIFY(!media->providerKindRaw());
        QCOMPARE(media->location(), QString());
    }

    void isVideo_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<bool>("video");
        // The match is exact and case-sensitive: "VIDEO" and "Video" count as not video, just like
        // an empty string.
        QTest::newRow("video") << "video" << true;
        QTest::newRow("image") << "image" << false;
        QTest::newRow("VIDEO") << "VIDEO" << false;
        QTest::newRow("Video") << "Video" << false;
        QTest::newRow("empty") << "" << false;
    }
    void isVideo()
    {
        QFETCH(QString, raw);
        QFETCH(bool, video);
        auto media = newMedia();
        QSignalSpy spy(media.get(), &GeneratedMediaRecord::isVideoChanged);
        media->setKindRaw(raw);
        QCOMPARE(media->isVideo(), video);
        // The record starts as "image", so setting that again changes nothing and emits nothing.
        // Other values emit once even when the flag stays false, as with "VIDEO": the signal
        // follows the raw string, not the derived boolean.
        QCOMPARE(spy.count(), raw == "image" ? 0 : 1);
    }

    void generationStatus_data()
    {
        QTest::addColumn<QVariant>("raw");
        QTest::addColumn<Status>("status");
        // Absent and unknown values read as succeeded, including "Generating" with a capital. A
        // record therefore counts as running or failed on an exact match alone.
        QTest::newRow("absent") << QVariant() << Status::succeeded;
        QTest::newRow("generating") << QVariant("generating") << Status::generating;
        QTest::newRow("failed") << QVariant("failed") << Status::failed;
        QTest::newRow("succeeded") << QVariant("succeeded") << Status::succeeded;
        QTest::newRow("Generating") << QVariant("Generating") << Status::succeeded;
        QTest::newRow("other") << QVariant("queued") << Status::succeeded;
    }
    void generationStatus()
    {
        QFETCH(QVariant, raw);
        QFETCH(Status, status);
        auto media = newMedia();
        // Written through the generic stored value because an invalid QVariant can express an
        // absent status there.
        media->setStoredValue(GeneratedMediaRecord::GenerationStatusRaw, raw);
        QCOMPARE(media->generationStatus(), status);
        QCOMPARE(media->storedValue(GeneratedMediaRecord::GenerationStatusRaw), raw); // never rewritten
    }

    void mediaAndPersonaRoundTrip()
    {
        StoreFile file;
        // Records belong to their context, so the ids are what is carried out of the inner block
        // to find them again.
        QUuid mediaID, personaID;
        {
            auto context = file.open()->mainContext();
            auto *media = context->insert(newMedia());
            media->setTaskID(QStringLiteral("task-1"));
            media->setProviderBaseURL(QStringLiteral("https://service.example/"));
            media->setCredentialID(QStringLiteral("C0FFEE00-0000-0000-0000-000000000000"));
            media->setProviderKindRaw(QStringLiteral("corvina"));
            // Present but empty, which is not the same as absent. The has_value check after
            // reopening makes sure that the difference is stored.
            media->setFailureReason(QString());
            mediaID = media->id();
            personaID = context->insert(std::make_unique<PersonaRecord>(QUuid::createUuid(), "Editor", "Fixes prose",
                                                                         "Edit for clarity.", at(7)))->id();
            QVERIFY(context->save());
        }
        // The first context was let go at the end of the block, so these values come from what was
        // saved.
        auto context = file.open()->mainContext();
        auto *media = context->find<GeneratedMediaRecord>(mediaID);
        QCOMPARE(media->prompt(), QStringLiteral("a cat"));
        QCOMPARE(media->modelID(), QStringLiteral("img-1"));
        QCOMPARE(media->providerName(), QStringLiteral("DazirodAv"));
        QCOMPARE(media->createdAt(), at(42));
        QCOMPARE(media->generationStatus(), Status::generating);
        QCOMPARE(media->taskID(), QStringLiteral("task-1"));
        QCOMPARE(media->providerBaseURL(), QStringLiteral("https://service.example/"));
        QCOMPARE(media->providerKindRaw(), QStringLiteral("corvina"));
        QCOMPARE(media->failureReason(), QString());
        QVERIFY(media->failureReason().has_value());
        auto *persona = context->find<PersonaRecord>(personaID);
        QCOMPARE(persona->name(), QStringLiteral("Editor"));
        QCOMPARE(persona->details(), QStringLiteral("Fixes prose"));
        QCOMPARE(persona->prompt(), QStringLiteral("Edit for clarity."));
        QCOMPARE(persona->createdAt(), at(7));
        // The query filters on the raw column. Comparing pointers also shows that a context keeps
        // one object for a record: fetch returns the very object that find gave.
        auto generating = context->fetch<GeneratedMediaRecord>(
            FetchDescriptor().whereEqual(GeneratedMediaRecord::GenerationStatusRaw, "generating"));
        QCOMPARE(generating, QList<GeneratedMediaRecord *>{media});
    }
};

HALVERN_TEST(MediaAndPersonaTest)
#include "MediaAndPersonaTest.moc"
