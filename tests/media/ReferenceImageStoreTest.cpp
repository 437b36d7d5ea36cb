/*
 * Runs a reference image store on picture files written to a temporary directory and compares what
 * it lists with what the fake service received. addImages returns while its batch is still
 * running, so the tests wait until uploadingField is empty before they read images, uploads or the
 * error message. Every test makes its own store and counts uploads from zero, which relies on the
 * reset in init. The directory is shared by all tests.
 */
#include "MediaJobFixture.h"
#include "SamplePicture.h"
#include "TestRegistry.h"

#include "media/studio/ReferenceImageStore.h"
#include "platform/i18n/Localization.h"

#include <QImageReader>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace halvern;
using namespace halvern::fakes;
using namespace halvern::test;
using namespace std::chrono_literals;

// Reference images picked for a slot: re-encoded, uploaded one after the other while the slot
// has room, and handed to a submit as its "refs".
class ReferenceImageStoreTest : public QObject {
    Q_OBJECT

    MediaJobFixture f;
    QTemporaryDir m_dir;

    // The picture is one flat colour, since the tests look only at sizes, formats and counts. A
    // name used twice would overwrite the earlier file.
    QString pictureFile(const QString &name, int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor(200, 80, 40));
        const QString path = m_dir.filePath(name);
        image.save(path, "PNG");
        return path;
    }
    // Callers may pass a name ending in .png, so that the content and not the extension makes the
    // file unreadable. The QFile closes on return, which writes the text out before the path is
    // used.
    QString textFile(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("not a picture at all");
        return path;
    }
    // The first string is the field the store lists the images under, and "image/ref" is the kind
    // each upload carries.
    static CorvinaGeneration::ReferenceSlot slot(int maxItems)
    {
        return {QStringLiteral("image"), QStringLiteral("Picture"), QStringLiteral("image/ref"), maxItems, true};
    }
    // Runs a batch to its end.
    void add(ReferenceImageStore &store, const QStringList &paths, const CorvinaGeneration::ReferenceSlot &target)
    {
        // If the wait times out, the macro returns from this helper only; the calling test goes on
        // and compares a batch that hasn't finished.
        QCoro::Task<> task = store.addImages(paths, target, f.key);
        QTRY_VERIFY_WITH_TIMEOUT(!store.uploadingField(), 20000);
    }

private slots:
    void initTestCase()
    {
        // A failure here makes Qt Test skip every test of the class.
        QVERIFY(m_dir.isValid());
        f.start();
    }
    void cleanupTestCase() { f.stop(); }
    void init() { f.reset(); }

    void uploadsBoundedJpegsWhileTheSlotHasRoom()
    {
        ReferenceImageStore store;
        const QString large = pictureFile(QStringLiteral("large.png"), 3200, 1600);
        const QString small = pictureFile(QStringLiteral("small.png"), 400, 300);
        const QString third = pictureFile(QStringLiteral("third.png"), 100, 100);
        QCoro::Task<> first = store.addImages({large}, slot(2), f.key);
        // No event loop runs between the two lines, so the field must already be set when
        // addImages returns.
        QCOMPARE(store.uploadingField(), QStringLiteral("image"));
        // A second batch while one runs changes nothing.
        QCoro::Task<> ignored = store.addImages({small}, slot(2), f.key);
        QTRY_VERIFY(!store.uploadingField());
        QCOMPARE(store.images(QStringLiteral("image")).size(), 1);

        // Three picked into a slot of two that holds one: only the first is added.
        add(store, {small, third, large}, slot(2));
        // A copy of the list, so both ids stay at hand after the store drops the images below.
        const QList<ReferenceImage> images = store.images(QStringLiteral("image"));
        QCOMPARE(images.size(), 2);
        const std::vector<MediaModule::Upload> uploads = f.media().uploads();
        // One from the first batch and one from the second: a slot of two holding one has room for
        // one more, so "third" and "large" are not sent.
        QCOMPARE(uploads.size(), size_t(2));
        QCOMPARE(QString::fromStdString(uploads[0].kind), QStringLiteral("image/ref"));
        QVERIFY(QString::fromStdString(uploads[0].name).endsWith(u"-1.jpg"));
        // The number goes on from the image already held; the second batch does not start again at
        // 1.
        QVERIFY(QString::fromStdString(uploads[1].name).endsWith(u"-2.jpg"));
        QVERIFY(QString::fromStdString(uploads[1].name).startsWith(u"reference-"));
        QByteArray bytes = QByteArray::fromStdString(uploads[0].bytes);
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer);
        // The format is read from the bytes themselves, so this shows that the PNG was really
        // re-encoded.
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        // The longer side is brought down to 1600: 3200 x 1600 is halved to 1600 x 800.
        QCOMPARE(reader.size(), QSize(1600, 800));
        QVERIFY(images[0].thumbnail);
        // The thumbnail keeps the proportions too, with 300 as its longer side.
        QCOMPARE(images[0].thumbnail->size(), QSize(300, 150));
        QCOMPARE(images[0].attachmentID, QStringLiteral("att-42"));
        QVERIFY(images[0].id != images[1].id);

        const CorvinaGeneration::References refs = store.attachmentIDsByField();
        // The ids stand in upload order, the large picture before the small one.
        QCOMPARE(refs.value(QStringLiteral("image")), (QStringList{"att-42", "att-43"}));
        store.remove(images[0].id, QStringLiteral("image"));
        QCOMPARE(store.attachmentIDsByField().value(QStringLiteral("image")), QStringList{"att-43"});
        store.remove(images[1].id, QStringLiteral("image"));
        QVERIFY(store.attachmentIDsByField().isEmpty()); // an emptied slot is left out
        QCOMPARE(store.images().size(), 1);               // but keeps its list
        QCOMPARE(store.lastErrorMessage(), std::nullopt);
    }

    // Neither bad file ends the batch: the text file and the missing path are passed over and the
    // third is uploaded. The message stays although the last file went well.
    void unreadableFilesAreSkippedAndSaidSo()
    {
        ReferenceImageStore store;
        add(store, {textFile(QStringLiteral("notes.png")), m_dir.filePath(QStringLiteral("missing.png")),
                    pictureFile(QStringLiteral("ok.png"), 64, 48)},
            slot(4));
        QCOMPARE(store.images(QStringLiteral("image")).size(), 1);
        QCOMPARE(f.media().uploads().size(), size_t(1));
        QCOMPARE(store.lastErrorMessage(), localized(QStringLiteral("studio.error.unreadablePicture")));
    }

    // A 48-megapixel phone photo: its pixels decoded whole would pass the image reader's
    // allocation limit, so it is read straight at the upload's size.
    void largePhotoIsReadAtTheUploadSize()
    {
        const QString path = m_dir.filePath(QStringLiteral("phone.jpg"));
        {
            // At three bytes a pixel this takes 144 MB, which the inner block frees before the
            // store reads the file.
            QImage photo(8000, 6000, QImage::Format_RGB888);
            photo.fill(QColor(30, 120, 200));
            QVERIFY(photo.save(path, "JPEG", 60));
        }
        ReferenceImageStore store;
        add(store, {path}, slot(2));
        QCOMPARE(store.lastErrorMessage(), std::nullopt);
        QCOMPARE(store.images(QStringLiteral("image")).size(), 1);
        QByteArray bytes = QByteArray::fromStdString(f.media().uploads().at(0).bytes);
        QBuffer buffer(&bytes);
        // 8000 to 1600 is a fifth, so 6000 becomes 1200.
        QCOMPARE(QImageReader(&buffer).size(), QSize(1600, 1200));
    }

    void emptyPickOnlyTogglesTheBusyField()
    {
        ReferenceImageStore store;
        QSignalSpy busy(&store, &ReferenceImageStore::uploadingFieldChanged);
        QSignalSpy images(&store, &ReferenceImageStore::imagesChanged);
        add(store, {}, slot(2));
        // Once when the field is set and once when it is cleared, even with nothing to upload.
        QCOMPARE(busy.size(), 2);
        QCOMPARE(images.size(), 0);
        QVERIFY(store.images().isEmpty());
    }

    void failedUploadEndsTheBatch()
    {
        ReferenceImageStore store;
        // Only the second upload request gets the 413; the first and the later ones are answered
        // as usual.
        const int rule = f.fake().core().addRule(ServiceRule::on("POST", "workspace/api/generate/upload")
                                                     .nth(2)
                                                     .answer(FakeReply::json({{"error", "File too large"}}, 413)));
        add(store,
            {pictureFile(QStringLiteral("a.png"), 32, 32), pictureFile(QStringLiteral("b.png"), 32, 32),
             pictureFile(QStringLiteral("c.png"), 32, 32)},
            slot(5));
        QCOMPARE(f.fake().core().ruleHits(rule), 1);
        QCOMPARE(store.images(QStringLiteral("image")).size(), 1);
        // The server's own text from the reply's "error" entry reaches the message along with the
        // status.
        QCOMPARE(store.lastErrorMessage(), APIError::httpError(413, QStringLiteral("File too large")).errorDescription());
        QCOMPARE(f.fake().core().count("POST", "workspace/api/generate/upload"), size_t(2)); // the third is never sent

        // A later good batch keeps the message.
        add(store, {pictureFile(QStringLiteral("d.png"), 32, 32)}, slot(5));
        QCOMPARE(store.images(QStringLiteral("image")).size(), 2);
        QVERIFY(store.lastErrorMessage().has_value());
    }

    // removeAll signals even on an empty store, while remove with an unknown id and field changes
    // nothing and stays silent.
    void removeAllAlwaysNotifies()
    {
        ReferenceImageStore store;
        QSignalSpy images(&store, &ReferenceImageStore::imagesChanged);
        store.removeAll();
        QCOMPARE(images.size(), 1);
        store.remove(QUuid::createUuid(), QStringLiteral("nowhere"));
        QCOMPARE(images.size(), 1);
    }
};

HALVERN_TEST(ReferenceImageStoreTest)
#include "ReferenceImageStoreTest.moc"
