/*
 * Drives the card import view against a fake roles service, from picked files and pasted text to
 * the create requests it sends. Small builders make PNG chunks, pictures and padded JSON cards in
 * temporary folders. The helpers then open a view on a refreshed store, hand it files or text and
 * wait until its background work is over. After that a test reads candidates, ticks and the error
 * text, or runs the import and compares the requests the fake has logged. The fake is shared by
 * the whole class, while the store's world is rebuilt around each test.
 */
#include "RoleplayTestSupport.h"
#include "TestRegistry.h"

#include "platform/i18n/Localization.h"
#include "roleplay/library/RoleplayCardFiles.h"
#include "roleplay/library/RoleplayImportView.h"
#include "roleplay/store/RoleplayStore.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::await;
using json = nlohmann::json;

namespace {

// Bit by bit CRC-32 in the form PNG chunks carry: the register starts as all ones and is inverted
// at the end. Without a matching checksum a PNG reader may drop the chunk and the card with it.
// Empty input gives 0.
quint32 crc32Of(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char byte : bytes) {
        // The cast matters where char is signed: byte 0x89 would otherwise widen to 0xFFFFFF89 and
        // disturb the upper 24 bits.
        crc ^= quint8(byte);
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is mixed in just when the bit shifted out is 1.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores its numbers with the most significant byte first. 40000 is 0x9C40, so it becomes the
// bytes 00 00 9C 40.
QByteArray bigEndian(quint32 value)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char((value >> (24 - 8 * i)) & 0xFF);
    return out;
}

// Frames one PNG chunk. The length counts the data alone, while the checksum covers type and data
// together. An empty IEND therefore has length 0 and takes 12 bytes in all.
QByteArray chunk(const QByteArray &type, const QByteArray &data)
{
    const QByteArray body = type + data;
    return bigEndian(quint32(data.size())) + body + bigEndian(crc32Of(body));
}

// A well-formed PNG claiming 40000 × 40000 pixels (6.4 GB decoded) with a card: the picture is
// beyond the image module's allocation limit and must never be decoded.
QByteArray hugeCardPNG(const json &card)
{
    QByteArray header = bigEndian(40000) + bigEndian(40000);
    header += QByteArray::fromHex("0802000000");  // 8-bit RGB
    // qCompress puts a four-byte length in front of the zlib stream. PNG expects the bare stream,
    // so those bytes are cut off. The 4096 zero bytes are far too few for the claimed size; what
    // counts here is the header.
    const QByteArray pixels = qCompress(QByteArray(4096, '\0')).mid(4);
    // One zero byte separates the keyword from the text. It is built as a one-byte array because a
    // string literal would end at it.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header)
           + chunk("tEXt", "chara" + QByteArray(1, '\0') + QByteArray::fromStdString(card.dump()).toBase64())
           + chunk("IDAT", pixels) + chunk("IEND", {});
}

// A real picture of the size with a "chara" text chunk holding the card.
QByteArray cardPNG(const json &card, QSize size = QSize(600, 400))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // This body already includes the four letters of the type, which the length field must not
    // count, hence the size minus 4 in the next step. The checksum still covers all of it.
    const QByteArray body = "tEXt" + QByteArray("chara") + '\0' + QByteArray::fromStdString(card.dump()).toBase64();
    const QByteArray chunk = bigEndian(quint32(body.size() - 4)) + body + bigEndian(crc32Of(body));
    // The cut at 33 is the 8-byte signature plus the 25-byte header chunk (4 length, 4 type, 13
    // data, 4 checksum). The header has to stay the first chunk, so the card can go in no earlier.
    return png.left(33) + chunk + png.mid(33);  // after the signature and the header chunk
}

// The file is closed, and so flushed, when it goes out of scope on return; the path handed back is
// ready to be read. The folder object must outlive the use of that path, since its destructor
// deletes the files.
QString write(const QTemporaryDir &folder, const QString &name, const QByteArray &bytes)
{
    QFile file(folder.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return file.fileName();
}

QStringList namesOf(const RoleplayImportView &view)
{
    QStringList names;
    for (const auto &candidate : view.candidates())
        names << candidate.card.name();
    return names;
}

// Pads with trailing spaces, which JSON allows, so a file can hit an exact byte count and still
// hold the same card. A size below the natural length changes nothing. The name goes in unescaped
// and must not contain quotes or backslashes.
QByteArray cardJSON(const QString &name, qsizetype size = 0)
{
    QByteArray json = QByteArray(R"({"name": ")") + name.toUtf8() + R"(", "prompt": "p"})";
    if (size > json.size())
        json += QByteArray(size - json.size(), ' ');
    return json;
}

} // namespace

// The card import sheet against the service fake: the bounded file reading, one alert for a
// pick, renamed names, ticks, pasted text, and the run that saves one card at a time.
class RoleplayImportViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    // Declared after the service, so it is destroyed before the fake it was built on, even when
    // cleanup has not run.
    std::unique_ptr<test::RoleplaySetupWorld> m_world;
    ServiceFake &fake() { return *m_service->fake; }
    RoleplayStore &store() { return m_world->store; }
    // The refresh is awaited before the view exists, so the store already knows the service's
    // roles when imported names are compared with them.
    std::unique_ptr<RoleplayImportView> openSheet()
    {
        await(store().refresh());
        auto view = std::make_unique<RoleplayImportView>();
        view->setStore(&store());
        return view;
    }
    // Starts the reading and spins the event loop until it is over. If the wait times out, the
    // failure is recorded and just this helper returns; the calling test goes on to its own
    // checks.
    void pick(RoleplayImportView &view, const QStringList &paths)
    {
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls << QUrl::fromLocalFile(path);
        view.handleFileImport(urls);
        QTRY_VERIFY(!view.isReadingFiles());
    }

    // Parses the pasted text and waits until the parse in the background is over.
    static void parse(RoleplayImportView &view)
    {
        view.parsePastedText();
        QTRY_VERIFY(!view.isParsingText());
    }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init()
    {
        // The world is built first and alice is then put on the service. The refresh in openSheet
        // brings her into the store, which is why a card named Alice counts as taken in these
        // tests.
        m_world = std::make_unique<test::RoleplaySetupWorld>(fake());
        fake().roleplay().addRole({{"id", "alice"}, {"name", "alice"}});
    }
    void cleanup() { m_world.reset(); }

    // The limit is inclusive: a file of exactly maxFileBytes is read and one byte more is refused.
    // Things without a usable size, a pipe and an endless device, are refused in the same way.
    void theSizeLimitIsCheckedBeforeReading()
    {
        QTemporaryDir folder;
        const QString exact = write(folder, "exact.json", cardJSON("Exact", RoleplayCardFiles::maxFileBytes));
        const QString over = write(folder, "over.json", cardJSON("Over", RoleplayCardFiles::maxFileBytes + 1));
        const QString pipe = folder.filePath("pipe.json");
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        const QString tail = write(folder, "tail.json", cardJSON("Tail"));
        auto view = openSheet();
        // A pipe nobody writes to would block a plain read for ever; it is refused at once.
        pick(*view, {exact, over, pipe, "/dev/zero", tail});
        // The good files around the three refused ones still arrive, in the order of the pick.
        QCOMPARE(namesOf(*view), QStringList({"Exact", "Tail"}));
        const QString tooBig = localized("roleplay.import.error.tooBig");
        // Each refused file gives one line of file name, full-width colon and reason, in pick
        // order. The device appears as "zero", the last part of its path.
        QCOMPARE(view->errorMessage(), std::optional<QString>(QStringList({"over.json\uFF1A" + tooBig,
                                                                           "pipe.json\uFF1A" + tooBig,
                                                                           "zero\uFF1A" + tooBig})
                                                                  .join('\n')));
        // Cards are ticked as they arrive, with no call to toggle.
        QCOMPARE(view->selectedCount(), 2);
    }

    void aPickOfThreeWithOneBadFileGivesOneAlertLine()
    {
        QTemporaryDir folder;
        const QString first = write(folder, "first.json", R"([{"name":"One"},{"name":"Two"}])");
        const QString second = write(folder, "notes.txt", "hello there");
        const QString third = write(folder, "third.png", cardPNG({{"name", "Three"}}));
        auto view = openSheet();
        // Two of the four paths are readable, and the first holds an array of two cards, so three
        // rows result. The text file and the missing path add one error line each.
        pick(*view, {first, second, third, folder.filePath("missing.json")});
        QCOMPARE(namesOf(*view), QStringList({"One", "Two", "Three"}));
        const QStringList lines = view->errorMessage()->split('\n');
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], "notes.txt\uFF1A" + localized("roleplay.import.error.notJSON"));
        QVERIFY(lines[1].startsWith("missing.json\uFF1A"));
        // The card has no avatar of its own. Its PNG picture is turned into one, encoded anew as
        // JPEG and carried as a data URL.
        QVERIFY(view->rows()[2].toMap()["avatar"].toString().startsWith("data:image/jpeg;base64,"));
        QCOMPARE(view->rows()[2].toMap()["formatKey"].toString(), QString("roleplay.import.format.png"));
    }

    // Names are compared without case or outer spaces. The store has alice, so "Alice" becomes
    // "Alice 2"; " ALICE " is trimmed, finds both the plain name and number 2 taken, and becomes
    // "ALICE 3". Bob is free and stays.
    void takenNamesAreNumberedAmongTheTicked()
    {
        auto view = openSheet();
        view->setPasteText(R"([{"name":"Alice"},{"name":" ALICE "},{"name":"Bob"}])");
        parse(*view);
        // The ids are collected once, up front, because the resolved names are keyed by id and are
        // fetched again after the tick changes.
        const auto ids = [&] {
            QList<QUuid> out;
            for (const auto &candidate : view->candidates())
                out << candidate.id;
            return out;
        }();
        QHash<QUuid, QString> names = view->resolvedNames();
        QCOMPARE(names.value(ids[0]), QString("Alice 2"));
        QCOMPARE(names.value(ids[1]), QString("ALICE 3"));
        QCOMPARE(names.value(ids[2]), QString("Bob"));
        // A row carries a rename text just when its name had to change, so Bob's is empty.
        QCOMPARE(view->rows()[2].toMap()["renamedText"].toString(), QString());
        QVERIFY(view->rows()[0].toMap()["renamedText"].toString().contains("Alice 2"));
        // Unticking the first card releases its number: it drops out of the resolved names, its
        // rename text empties, and the other card moves from 3 down to 2.
        view->toggle(ids[0].toString(QUuid::WithoutBraces));
        names = view->resolvedNames();
        QVERIFY(!names.contains(ids[0]));
        QCOMPARE(view->rows()[0].toMap()["renamedText"].toString(), QString());
        QCOMPARE(names.value(ids[1]), QString("ALICE 2"));
    }

    void theHeaderButtonTicksAllOrNone()
    {
        auto view = openSheet();
        view->setPasteText(R"([{"name":"A"},{"name":"B"}])");
        parse(*view);
        QVERIFY(view->allSelected());
        // The button clears when every card is ticked and otherwise ticks them all. It does not
        // flip single ticks, so the count here runs 2, 0, then 1 by hand, then 2.
        view->toggleAll();
        QCOMPARE(view->selectedCount(), 0);
        view->toggle(view->candidates()[1].id.toString(QUuid::WithoutBraces));
        QVERIFY(!view->allSelected());
        view->toggleAll();
        QCOMPARE(view->selectedCount(), 2);
    }

    void pastedText()
    {
        auto view = openSheet();
        view->setPasteText(" \n\t ");
        // Text of nothing but white space counts as empty and cannot be parsed.
        QVERIFY(!view->canParse());
        view->setPasteText("{not json");
        parse(*view);
        QCOMPARE(view->errorMessage(), std::optional<QString>(localized("roleplay.import.error.notJSON")));
        // Text that fails to parse stays in the field so it can be corrected. After a successful
        // parse the field is emptied.
        QCOMPARE(view->pasteText(), QString("{not json"));
        view->dismissError();
        // A Markdown code fence around the JSON is stripped before parsing.
        view->setPasteText("```json\n{\"name\": \"Fenced\"}\n```");
        parse(*view);
        QCOMPARE(view->pasteText(), QString());
        QCOMPARE(namesOf(*view), QStringList({"Fenced"}));
        QVERIFY(!view->errorMessage());
    }

    // A large paste is parsed off the main thread: the call returns at once and the characters
    // arrive together once the parse is done.
    void aLargePasteIsParsedInTheBackground()
    {
        auto view = openSheet();
        json cards = json::array();
        // With 400 characters of description each, the cards add up to more than 1.2 million
        // characters.
        for (int i = 0; i < 3000; ++i)
            cards.push_back({{"name", "Card " + std::to_string(i)}, {"description", std::string(400, 'x')}});
        view->setPasteText(QString::fromStdString(cards.dump()));
        view->parsePastedText();
        // Nothing has run the event loop since the call, so a count of zero shows that the cards
        // were not added inside it.
        QCOMPARE(view->candidateCount(), 0);
        // Meanwhile the sheet shows the parse running, keeps the text and offers no second parse.
        QVERIFY(view->isParsingText());
        QVERIFY(!view->canParse());
        QVERIFY(!view->pasteText().isEmpty());
        // The wait is raised to 20 seconds, above the usual five, to leave room for a slow
        // machine.
        QTRY_COMPARE_WITH_TIMEOUT(view->candidateCount(), 3000, 20000);
        QVERIFY(!view->isParsingText());
        QCOMPARE(view->pasteText(), QString());
        QCOMPARE(view->selectedCount(), 3000);
        QVERIFY(!view->errorMessage());
    }

    void oneOfFiveFailsAndStaysTicked()
    {
        auto view = openSheet();
        view->setPasteText(R"([{"name":"A"},{"name":"B"},{"name":"C"},{"name":"D"},{"name":"E"}])");
        parse(*view);
        // Saves run in list order, so the third create request is card C. It is refused with 422
        // while the others pass.
        fake().core().addRule(ServiceRule::on("POST", "workspace/api/roles").nth(3).answer(
            ServiceReplies::workspaceError(422, "Name refused", "invalid")));
        QSignalSpy closes(view.get(), &RoleplayImportView::closeRequested);
        QList<int> progress;
        // The changed signal also fires when the progress stays the same, so a value is recorded
        // just when it differs from the last one.
        connect(view.get(), &RoleplayImportView::changed, view.get(), [&] {
            if (progress.isEmpty() || progress.last() != view->progress())
                progress << view->progress();
        });
        view->importSelected();
        QVERIFY(view->isImporting());
        QTRY_VERIFY(!view->isImporting());
        // Progress counts cards dealt with, not cards saved. The refused third card moves it on
        // too, so it still reaches 5.
        QCOMPARE(progress, QList<int>({0, 1, 2, 3, 4, 5}));
        QCOMPARE(view->failures(), QStringList({"C\uFF1AName refused"}));
        // Saved cards leave the list and the failed one stays, still ticked, with the sheet open
        // for another try.
        QCOMPARE(namesOf(*view), QStringList({"C"}));
        QCOMPARE(view->selectedCount(), 1);
        QCOMPARE(closes.size(), 0);
        // Saved one at a time, in list order.
        QStringList saved;
        for (const ServiceLogEntry &entry : fake().core().requests("POST", "workspace/api/roles"))
            saved << QString::fromStdString(entry.request.json->at("name").get<std::string>());
        // The log includes the refused request for C, and D and E after it show that one failure
        // does not stop the run.
        QCOMPARE(saved, QStringList({"A", "B", "C", "D", "E"}));
        // Five roles are alice from the setup plus A, B, D and E.
        QVERIFY(store().roles().size() == 5);

        // More text empties the failures, appends and ticks, and leaves the earlier ticks.
        view->toggleAll();
        // The first toggle unticks C, the second ticks it again.
        view->toggleAll();
        view->setPasteText(R"({"name":"F"})");
        parse(*view);
        QVERIFY(view->failures().isEmpty());
        QCOMPARE(namesOf(*view), QStringList({"C", "F"}));
        QCOMPARE(view->selectedCount(), 2);
        // The rule answered the third create alone, so C goes through this time along with F. With
        // the list empty, the sheet asks to close.
        view->importSelected();
        QTRY_COMPARE(closes.size(), 1);
        QVERIFY(view->candidates().isEmpty());
    }

    void aPictureTooLargeToDecodeIsSavedWithoutAvatarOrReference()
    {
        QTemporaryDir folder;
        const QString png = write(folder, "huge.png", hugeCardPNG({{"name", "Giant"}, {"avatar", "data:image/png;base64,AAAA"}}));
        auto view = openSheet();
        pick(*view, {png});
        QCOMPARE(namesOf(*view), QStringList({"Giant"}));
        QSignalSpy closes(view.get(), &RoleplayImportView::closeRequested);
        view->importSelected();
        QTRY_COMPARE(closes.size(), 1);
        const auto saves = fake().core().requests("POST", "workspace/api/roles");
        QCOMPARE(saves.size(), size_t(1));
        // No picture could be made from the file, so the avatar written in the card is sent
        // unchanged.
        QCOMPARE(saves[0].request.json->at("avatar"), json("data:image/png;base64,AAAA"));
        QCOMPARE(fake().core().count("POST", "workspace/api/roles/{roleId}/references"), size_t(0));
    }

    void aPNGCardGetsItsPictureAsAvatarAndOneReference_data()
    {
        QTest::addColumn<bool>("uploadFails");
        QTest::newRow("reference uploaded") << false;
        QTest::newRow("reference upload fails") << true;
    }
    void aPNGCardGetsItsPictureAsAvatarAndOneReference()
    {
        QFETCH(bool, uploadFails);
        QTemporaryDir folder;
        // The card's avatar is a web link, which must give way to the picture of the file it came
        // in. The plain JSON card has no picture and keeps its inline avatar.
        const QString png = write(folder, "card.png",
                                  cardPNG({{"name", "Pixel"}, {"avatar", "https://elsewhere.example/a.png"}}));
        const QString plain = write(folder, "plain.json", R"({"name":"Plain","avatar":"data:image/png;base64,AAAA"})");
        if (uploadFails)
            fake().core().addRule(ServiceRule::on("POST", "workspace/api/roles/{roleId}/references").answer(
                ServiceReplies::workspaceError(500, "Upload broke", "server_error")));
        auto view = openSheet();
        pick(*view, {png, plain});
        QSignalSpy closes(view.get(), &RoleplayImportView::closeRequested);
        view->importSelected();
        QTRY_COMPARE(closes.size(), 1);
        // The reference is an extra: when its upload fails with 500, the card still counts as
        // saved and the sheet still closes.
        QVERIFY(view->failures().isEmpty());
        const auto saves = fake().core().requests("POST", "workspace/api/roles");
        QCOMPARE(saves.size(), size_t(2));
        const std::string avatar = saves[0].request.json->at("avatar").get<std::string>();
        QVERIFY(avatar.rfind("data:image/jpeg;base64,", 0) == 0);
        // The prefix "data:image/jpeg;base64," is 23 characters long; what follows is decoded. The
        // 600 by 400 source comes out as a 256 by 256 square.
        const QImage picture = QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(avatar.substr(23))));
        QCOMPARE(picture.size(), QSize(256, 256));
        QCOMPARE(saves[1].request.json->at("avatar"), json("data:image/png;base64,AAAA"));
        // One reference, for the PNG card only.
        const auto uploads = fake().core().requests("POST", "workspace/api/roles/{roleId}/references");
        QCOMPARE(uploads.size(), size_t(1));
        // The new role's id is known from the service's reply to the create request. Looking for
        // it in the upload path shows that the reference went to the PNG card's role.
        const std::string roleID = json::parse(saves[0].replyBody).at("role").at("id").get<std::string>();
        QVERIFY(uploads[0].request.path.find("/roles/" + roleID + "/references") != std::string::npos);
    }
};

HALVERN_TEST(RoleplayImportViewTest)
#include "RoleplayImportViewTest.moc"
