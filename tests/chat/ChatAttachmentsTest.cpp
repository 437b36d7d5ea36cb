/*
 * Follows attachments from reading a file to the pending list of the chat view and on to disk. The
 * first tests call the reading, rules and persisting functions directly with small made-up files.
 * The later ones go through a view made by ChatFixture, where imports are asynchronous and have to
 * be awaited before the list or the error message is checked. Files live in a QTemporaryDir local
 * to the test, so paths are valid only while it exists. Several cases sit exactly on a limit and
 * one step beyond it.
 */
#include "Await.h"
#include "ChatTestSupport.h"
#include "TestRegistry.h"

#include "chat/controller/AttachmentFiles.h"
#include "chat/controller/AttachmentReading.h"
#include "chat/controller/AttachmentRules.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTest>

#include <sys/stat.h>

using namespace halvern;
using namespace halvern::test;
using Outcome = AttachmentReading::FileRead::Outcome;

namespace {

// The format has an alpha channel, so a transparent fill survives in the PNG and can be used to
// test how transparency is flattened.
QByteArray png(int width, int height, QColor fill = Qt::red)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(fill);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// The file is closed and flushed when the QFile goes out of scope, so the returned path can be
// read at once.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &data)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(data);
    return path;
}

// A sparse file of `size` bytes: cheap to make at the 20 MiB limit.
QString sizedFile(const QTemporaryDir &dir, const QString &name, qint64 size)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // resize() extends the file without writing its bytes; they read back as zeros.
    file.resize(size);
    return path;
}

QList<QUrl> urls(const QStringList &paths)
{
    QList<QUrl> out;
    for (const QString &p : paths)
        out.append(QUrl::fromLocalFile(p));
    return out;
}

} // namespace

class ChatAttachmentsTest : public QObject {
    Q_OBJECT
private slots:
    void readingKeepsToRegularFilesAndTheLimit_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("outcome");
        QTest::newRow("at the limit") << "limit" << int(Outcome::read);
        QTest::newRow("one byte over") << "over" << int(Outcome::tooLarge);
        QTest::newRow("a FIFO without a writer") << "fifo" << int(Outcome::unreadable);
        // For this row the kind is itself the path, which the last branch of the test uses
        // unchanged.
        QTest::newRow("an endless device") << "/dev/zero" << int(Outcome::unreadable);
        QTest::newRow("a folder") << "folder" << int(Outcome::unreadable);
        QTest::newRow("missing") << "missing" << int(Outcome::unreadable);
    }
    void readingKeepsToRegularFilesAndTheLimit()
    {
        QFETCH(QString, kind);
        QFETCH(int, outcome);
        QTemporaryDir dir;
        QString path;
        // The limit passed below is 100 bytes and is inclusive: 100 bytes are read, 101 are too
        // large.
        if (kind == u"limit")
            path = writeFile(dir, QStringLiteral("a.txt"), QByteArray(100, 'x'));
        else if (kind == u"over")
            path = writeFile(dir, QStringLiteral("a.txt"), QByteArray(101, 'x'));
        else if (kind == u"fifo") {
            path = dir.filePath(QStringLiteral("pipe.txt"));
            // Opening a FIFO for reading normally blocks until a writer appears, and there is none
            // here. Mode 0600 lets the owner read it, so missing permission is not what makes it
            // unreadable.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == u"folder")
            path = dir.path();
        else if (kind == u"missing")
            path = dir.filePath(QStringLiteral("none.txt"));
        else
            path = kind;
        QElapsedTimer timer;
        timer.start();
        const AttachmentReading::FileRead read = AttachmentReading::readRegularFile(path, 100);
        // A FIFO or an endless device must be turned down promptly, not waited on or read to the
        // limit of patience.
        QVERIFY(timer.elapsed() < 2000);
        QCOMPARE(int(read.outcome), outcome);
        if (read.outcome == Outcome::read)
            QCOMPARE(read.data.size(), 100);
    }

    void imagesAreReducedToJpeg_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QSize>("expected");
        // The longer side is brought down to 1600 and the other follows: 2000 × 1600 / 3000 =
        // 1066.7, rounded to 1067. In the portrait row 1000 × 1600 / 4000 gives 400. Smaller
        // pictures are not enlarged.
        QTest::newRow("3000 x 2000") << 3000 << 2000 << QSize(1600, 1067);
        QTest::newRow("portrait") << 1000 << 4000 << QSize(400, 1600);
        QTest::newRow("800 x 600 keeps its size") << 800 << 600 << QSize(800, 600);
    }
    void imagesAreReducedToJpeg()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QSize, expected);
        const auto image = AttachmentReading::prepareImage(png(width, height), 1600, 85);
        QVERIFY(image);
        QCOMPARE(image->mimeType, QStringLiteral("image/jpeg"));
        QCOMPARE(image->suffix, QStringLiteral("jpg"));
        const QImage decoded = QImage::fromData(image->data, "JPEG");
        QCOMPARE(decoded.size(), expected);
        QVERIFY(!decoded.hasAlphaChannel());
    }

    void transparencyGoesOnWhite()
    {
        // JPEG has no alpha, and Qt::transparent is black underneath, so simply dropping the alpha
        // would give a black picture.
        const auto image = AttachmentReading::prepareImage(png(40, 40, Qt::transparent), 1600, 85);
        QVERIFY(image);
        const QColor pixel = QImage::fromData(image->data, "JPEG").pixelColor(20, 20);
        // JPEG is lossy, so nearly white is accepted instead of exactly 255.
        QVERIFY2(pixel.red() > 245 && pixel.green() > 245 && pixel.blue() > 245, qPrintable(pixel.name()));
    }

    void undecodableDataIsNoImageAndFailedEncodingKeepsTheRealType()
    {
        QVERIFY(!AttachmentReading::prepareImage(QByteArray("not an image at all"), 1600, 85));
        const QByteArray original = png(10, 10);
        // The last argument names an output format that has no encoder, which forces the encoding
        // to fail. The original bytes must then come back labelled as PNG, since calling them JPEG
        // would be wrong.
        const auto kept = AttachmentReading::prepareImage(original, 1600, 85, "no-such-format");
        QVERIFY(kept);
        QCOMPARE(kept->data, original);
        QCOMPARE(kept->mimeType, QStringLiteral("image/png"));
        QCOMPARE(kept->suffix, QStringLiteral("png"));
    }

    void fileKinds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("image");
        QTest::addColumn<bool>("accepted");
        // The extension is matched without regard to case.
        QTest::newRow("MD in capitals") << "NOTES.MD" << false << true;
        QTest::newRow("pdf") << "paper.pdf" << false << true;
        QTest::newRow("swift") << "main.swift" << false << true;
        QTest::newRow("typescript") << "app.ts" << false << true;
        QTest::newRow("zip") << "archive.zip" << false << false;
        QTest::newRow("no extension") << "README" << false << false;
        // Images are not put to isAcceptedFile in this test, so the last column has no effect in
        // this row.
        QTest::newRow("png") << "photo.png" << true << false;
    }
    void fileKinds()
    {
        QFETCH(QString, name);
        QFETCH(bool, image);
        QFETCH(bool, accepted);
        const QString mime = AttachmentRules::mimeTypeForName(name);
        QCOMPARE(mime.startsWith(QStringLiteral("image/")), image);
        if (!image)
            QCOMPARE(AttachmentRules::isAcceptedFile(name, mime), accepted);
        // A name without an extension falls back to the general binary type, which is also why
        // README is not accepted above.
        if (name == u"README")
            QCOMPARE(mime, QStringLiteral("application/octet-stream"));
    }

    void persistingWritesOneFilePerAttachment()
    {
        QTemporaryDir dir;
        // The names cover two cases of the stored suffix: "notes" has none and gets .dat, while
        // "b.tar.gz" keeps only its last one, .gz.
        const QList<PendingChatAttachment> list{
            {QUuid::createUuid(), QStringLiteral("file"), QStringLiteral("notes"), QStringLiteral("text/plain"), "one"},
            {QUuid::createUuid(), QStringLiteral("file"), QStringLiteral("b.tar.gz"), QStringLiteral("text/plain"), "two"}};
        const PersistedAttachments ok = persistPendingAttachments(list, [&] { return dir.path(); });
        QCOMPARE(ok.stored.size(), 2);
        QVERIFY(ok.failedNames.isEmpty());
        QVERIFY(ok.stored[0].location.endsWith(QStringLiteral(".dat")));
        QVERIFY(ok.stored[1].location.endsWith(QStringLiteral(".gz")));
        QCOMPARE(ok.stored[0].name, QStringLiteral("notes"));
        // A stored attachment gets an id of its own and does not reuse that of the pending one.
        QVERIFY(ok.stored[0].id != list[0].id);
        // The part of the location before the first dot must already be in capitals, so converting
        // it changes nothing.
        QCOMPARE(ok.stored[0].location.section(u'.', 0, 0), ok.stored[0].location.section(u'.', 0, 0).toUpper());
        // The stored location is relative to the folder that the callback returned, so it has to
        // be joined with it again.
        QFile file(dir.filePath(ok.stored[1].location));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("two"));

        // The callback now names a folder that does not exist. Nothing is stored, and the names of
        // all failed attachments come back in their original order.
        const PersistedAttachments failed = persistPendingAttachments(list, [&] { return dir.filePath(QStringLiteral("missing/deeper")); });
        QVERIFY(failed.stored.isEmpty());
        QCOMPARE(failed.failedNames, (QStringList{QStringLiteral("notes"), QStringLiteral("b.tar.gz")}));
    }

    void importingFilesReportsEachProblem()
    {
        ChatFixture f;
        QTemporaryDir dir;
        auto view = f.makeView();
        const QString first = writeFile(dir, QStringLiteral("a.txt"), "first");
        // One byte above the limit must be refused. The file of exactly maxBytes further down must
        // be accepted.
        const QString big = sizedFile(dir, QStringLiteral("big.txt"), AttachmentRules::maxBytes + 1);
        const QString third = writeFile(dir, QStringLiteral("c.md"), "third");
        // The bad file stands between two good ones, to show that a problem is reported without
        // stopping the files after it.
        await(view->importFiles(urls({first, big, third})));
        QCOMPARE(view->pendingAttachmentCount(), 2);
        QCOMPARE(view->pendingAttachments()[0].name, QStringLiteral("a.txt"));
        QCOMPARE(view->pendingAttachments()[0].kind, QStringLiteral("file"));
        QCOMPARE(view->pendingAttachments()[1].data, QByteArray("third"));
        QCOMPARE(view->attachmentErrorMessage(), AttachmentRules::tooLargeMessage());

        const QString exact = sizedFile(dir, QStringLiteral("exact.txt"), AttachmentRules::maxBytes);
        await(view->importFiles(urls({exact})));
        QCOMPARE(view->pendingAttachmentCount(), 3);
        QCOMPARE(view->pendingAttachments()[2].data.size(), AttachmentRules::maxBytes);

        // This file is refused for its type, and the message names it so that the user can tell
        // which one was meant.
        const QString zip = writeFile(dir, QStringLiteral("x.zip"), "PK");
        await(view->importFiles(urls({zip})));
        QCOMPARE(view->attachmentErrorMessage(), AttachmentRules::unsupportedFileMessage(QStringLiteral("x.zip")));
        // The name ends in .txt and passes the type rule, so the failure has to come from reading.
        // As the import is awaited, it must also not hang on the pipe.
        const QString fifo = dir.filePath(QStringLiteral("pipe.txt"));
        ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
        await(view->importFiles(urls({fifo})));
        QCOMPARE(view->attachmentErrorMessage(), AttachmentRules::unreadableMessage(QStringLiteral("pipe.txt")));
        QCOMPARE(view->pendingAttachmentCount(), 3);
    }

    void imagesNeedAReaderAndDecode()
    {
        ChatFixture f;
        QTemporaryDir dir;
        const QString picture = writeFile(dir, QStringLiteral("photo.png"), png(3000, 2000));
        // The name says PNG but the bytes do not decode, so the file is treated as an image and
        // then reported as unreadable.
        const QString random = writeFile(dir, QStringLiteral("random.png"), QByteArray(64, '\x17'));
        f.conversation->setModelID(QStringLiteral("text"));
        auto view = f.makeView();
        await(view->importFiles(urls({picture})));
        QCOMPARE(view->attachmentErrorMessage(), AttachmentRules::notSupportedMessage());
        QCOMPARE(view->pendingAttachmentCount(), 0);

        // The model is changed after the view was made, so the view has to look at the
        // conversation's current model at each import.
        f.conversation->setModelID(QStringLiteral("vision"));
        await(view->importFiles(urls({random, picture})));
        QCOMPARE(view->attachmentErrorMessage(), AttachmentRules::unreadableMessage(QStringLiteral("random.png")));
        QCOMPARE(view->pendingAttachmentCount(), 1);
        const PendingChatAttachment image = view->pendingAttachments().first();
        QCOMPARE(image.kind, QStringLiteral("image"));
        QCOMPARE(image.mimeType, QStringLiteral("image/jpeg"));
        // The imported picture gets a generated name, as it is now a JPEG and photo.png would no
        // longer fit.
        QVERIFY(QRegularExpression(QStringLiteral("^IMG-\\d+\\.jpg$")).match(image.name).hasMatch());
        // The import applies the same reduction as prepareImage: 3000 × 2000 becomes 1600 × 1067.
        QCOMPARE(QImage::fromData(image.data).size(), QSize(1600, 1067));

        // Pasted or dropped image data is not tested against the model here.
        f.conversation->setModelID(QStringLiteral("text"));
        await(view->importImageData(png(10, 10), QStringLiteral("Photo")));
        QCOMPARE(view->pendingAttachmentCount(), 2);
        // These bytes are no image either, yet the message is about the size, so the size is
        // tested before decoding.
        await(view->importImageData(QByteArray(AttachmentRules::maxBytes + 1, 'x'), QStringLiteral("Photo")));
        QCOMPARE(view->attachmentErrorMessage(), AttachmentRules::tooLargeMessage());
    }

    void theFifthAttachmentRaisesTheLimit()
    {
        ChatFixture f;
        auto view = f.makeView();
        for (int i = 0; i < 4; ++i)
            view->addPendingAttachment(QStringLiteral("file"), QStringLiteral("%1.txt").arg(i), QStringLiteral("text/plain"), "x");
        // Four attachments are allowed, and reaching that number does not raise the notice. The
        // fifth does, and it is not added.
        QVERIFY(!view->showingAttachmentLimit());
        await(view->importImageData(png(10, 10), QStringLiteral("Photo")));
        QVERIFY(view->showingAttachmentLimit());
        QCOMPARE(view->pendingAttachmentCount(), 4);
        // Removal goes by id, not by position. Taking out "1.txt" moves "2.txt" up to index 1,
        // which the last check confirms.
        const QString removed = view->pendingAttachments()[1].id.toString();
        view->removePendingAttachment(removed);
        QCOMPARE(view->pendingAttachmentCount(), 3);
        QCOMPARE(view->pendingAttachments()[1].name, QStringLiteral("2.txt"));
    }

    void aFolderBecomesTheProjectOnlyInCodeMode()
    {
        ChatFixture f;
        QTemporaryDir dir;
        auto view = f.makeView();
        await(view->importFiles(urls({dir.path()})));
        // Outside code mode a folder is turned down with a message that carries the last part of
        // its path.
        QCOMPARE(view->attachmentErrorMessage(), AttachmentRules::folderNeedsCodeModeMessage(QDir(dir.path()).dirName()));
        QVERIFY(!f.conversation->workspacePath());
        // The mode is switched while the view already exists, so the import must read the setting
        // when it runs.
        f.defaults.setString(QStringLiteral("mac.chatMode"), QStringLiteral("code"));
        // The old message is cleared first, so the check after the second import covers that
        // import alone.
        view->clearAttachmentError();
        await(view->importFiles(urls({dir.path()})));
        QVERIFY(!view->attachmentErrorMessage());
        QCOMPARE(f.conversation->workspacePath(), QDir::cleanPath(dir.path()));
        // No pending changes means the new project path was already saved by the import. The
        // folder itself does not become an attachment, so the count stays at 0.
        QVERIFY(!f.context->hasChanges());
        QCOMPARE(view->pendingAttachmentCount(), 0);
    }
};

HALVERN_TEST(ChatAttachmentsTest)
#include "ChatAttachmentsTest.moc"
