/*
 * Checks how chat attachments become request content and how the results are cached. Test files
 * are written to the media folder and passed as attachments to contentText, fileText,
 * openAIContent and anthropicContent. These fill the shared image and text caches, which the tests
 * then read, or overwrite, under the same keys. Eviction is tested on private caches with small
 * limits, so the shared ones are not disturbed.
 */
#include "TestRegistry.h"

#include "model/media/MediaFolder.h"
#include "providers/AttachmentPayloads.h"

#include <QTest>

using namespace halvern;
using namespace halvern::AIService;

namespace {

// Typed as qint64 so that sizes built from it compare directly with the 64-bit byte counts.
constexpr qint64 MiB = 1024 * 1024;

// A file in the media folder, referred to by its bare name as stored attachments are.
ChatAttachment mediaFile(const QString &kind, const QString &name, const QByteArray &bytes, const QString &mime)
{
    // mediaPath must yield a path for the name, as its result is dereferenced unchecked. The QFile
    // closes when the function returns, so the bytes are on disk before a caller reads them.
    QFile file(*mediaPath(name));
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    // A fresh id for each attachment keeps cache keys apart, even when two tests use the same file
    // name.
    return ChatAttachment{QUuid::createUuid(), kind, name, name, mime};
}

} // namespace

class AttachmentPayloadTest : public QObject {
    Q_OBJECT
private slots:
    void cacheEvictsFirstInFirstOut()
    {
        AttachmentPayloadCache cache(32 * MiB);
        cache.store(QByteArray(20 * MiB, 'a'), "one");
        QVERIFY(cache.value("one"));
        // 20 + 20 = 40 MiB exceeds the limit of 32, so the older entry goes and 20 MiB remain.
        cache.store(QByteArray(20 * MiB, 'b'), "two");
        QVERIFY(!cache.value("one"));
        QCOMPARE(cache.totalBytes(), 20 * MiB);
        cache.store(QByteArray(40 * MiB, 'c'), "big"); // larger than the limit: stays alone
        QCOMPARE(cache.order(), QStringList{"big"});
        QCOMPARE(cache.totalBytes(), 40 * MiB);
    }

    void storingAgainKeepsThePlaceAndReadsDoNotProtect()
    {
        AttachmentPayloadCache cache(10);
        cache.store("aaaa", "a");
        cache.store("bbbb", "b");
        QVERIFY(cache.value("a")); // a read changes nothing
        cache.store("AAAA", "a");  // nor does storing again
        QCOMPARE(cache.order(), (QStringList{"a", "b"}));
        // 4 + 4 + 4 = 12 bytes exceed the limit of 10. "a" goes first although it was just read
        // and stored again, which leaves 8 bytes.
        cache.store("cccc", "c");
        QCOMPARE(cache.order(), (QStringList{"b", "c"}));
        QCOMPARE(cache.totalBytes(), 8);
        // A large value stored again under the oldest key evicts nothing: eviction stops there.
        cache.store(QByteArray(12, 'B'), "b");
        QCOMPARE(cache.order(), (QStringList{"b", "c"}));
        // 12 + 4 = 16 bytes, over the limit of 10: the limit triggers eviction but is no hard
        // upper bound on the total.
        QCOMPARE(cache.totalBytes(), 16);
    }

    void sharedCachesHaveTheirLimits()
    {
        QCOMPARE(AttachmentPayloadCache::images().byteLimit(), 32 * MiB);
        QCOMPARE(AttachmentPayloadCache::fileTexts().byteLimit(), 4 * MiB);
    }

    void filesAppendTheirTextOrANote()
    {
        const ChatAttachment notes = mediaFile("file", "notes.txt", "line one\nline two", "text/plain");
        const ChatAttachment scan = mediaFile("file", "scan.pdf", "%PDF-1.4 not really", "application/pdf");
        const ChatAttachment image = mediaFile("image", "pic.png", "\x89PNG", "image/png");
        // The image adds nothing to the text. Files follow in attachment order, each after a blank
        // line, and one that gives no text leaves a note so that its absence is visible.
        QCOMPARE(contentText("Read these", {notes, image, scan}),
                 QStringLiteral("Read these\n\n--- notes.txt ---\nline one\nline two\n---"
                                "\n\n[Attached file \"scan.pdf\" could not be read as text.]"));
        // The text is cached: a changed file is not read again.
        const QString key = QStringLiteral("text:") + notes.id.toString(QUuid::WithoutBraces).toUpper();
        QCOMPARE(AttachmentPayloadCache::fileTexts().value(key), std::optional(QByteArray("line one\nline two")));
        // The file on disk still has its two lines, so getting "cached" back proves that the cache
        // is asked first.
        AttachmentPayloadCache::fileTexts().store("cached", key);
        QCOMPARE(fileText(notes), std::optional(QStringLiteral("cached")));
        // A cached value that is not UTF-8 is computed again.
        AttachmentPayloadCache::fileTexts().store("\xff\xfe", key);
        QCOMPARE(fileText(notes), std::optional(QStringLiteral("line one\nline two")));
    }

    void contentForBothDialects()
    {
        const QByteArray png("\x89PNG\r\n\x1a\n", 8);
        const ChatAttachment first = mediaFile("image", "first.png", png, "image/png");
        const ChatAttachment deleted = mediaFile("image", "gone.jpg", "jpeg", "image/jpeg");
        // The attachment now points to a missing file. It is left out of the content below without
        // a note, unlike a file whose text cannot be read.
        QFile::remove(*mediaPath("gone.jpg"));
        const ChatAttachment file = mediaFile("file", "a.md", "# A", "text/markdown");
        const QString b64 = QString::fromLatin1(png.toBase64());

        const ChatPayloadMessage user(MessageRole::user, "What is this?", {first, deleted, file});
        const std::string text = "What is this?\n\n--- a.md ---\n# A\n---";
        // Text comes first, with the file's text already merged in, then the readable image as one
        // data URL that holds both its type and its bytes.
        QCOMPARE(openAIContent(user),
                 (nlohmann::json::array({{{"type", "text"}, {"text", text}},
                                         {{"type", "image_url"},
                                          {"image_url", {{"url", "data:image/png;base64," + b64.toStdString()}}}}})));
        // The same content in the other dialect, where media type and base64 data are separate
        // fields and the data has no "data:" prefix.
        QCOMPARE(anthropicContent(user),
                 (nlohmann::json::array({{{"type", "text"}, {"text", text}},
                                         {{"type", "image"},
                                          {"source", {{"type", "base64"}, {"media_type", "image/png"}, {"data", b64.toStdString()}}}}})));
        const QString key = QStringLiteral("b64:") + first.id.toString(QUuid::WithoutBraces).toUpper();
        // The image cache holds the finished base64 text and not the raw file bytes, so its byte
        // count is about a third larger than the file.
        QCOMPARE(AttachmentPayloadCache::images().value(key), std::optional(b64.toLatin1()));

        // Assistant and system messages are plain strings without images.
        const ChatPayloadMessage assistant(MessageRole::assistant, "Here", {first});
        QCOMPARE(openAIContent(assistant), nlohmann::json("Here"));
        QCOMPARE(anthropicContent(ChatPayloadMessage(MessageRole::system, "S", {first})), nlohmann::json("S"));
        // No text and no readable image: an empty array.
        QCOMPARE(openAIContent(ChatPayloadMessage(MessageRole::user, "", {deleted})), nlohmann::json::array());
        // No image at all: the string.
        QCOMPARE(anthropicContent(ChatPayloadMessage(MessageRole::user, "hi", {})), nlohmann::json("hi"));
    }
};

HALVERN_TEST(AttachmentPayloadTest)
#include "AttachmentPayloadTest.moc"
