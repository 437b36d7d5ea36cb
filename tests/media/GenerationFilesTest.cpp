/*
 * Drives resultURL and download against a fake web service and checks what lands in a temporary
 * folder. A test sets a reply under a path, turns the path into an address, awaits the download
 * with the file stem ABC, then compares the returned file, the error or the folder's entries. The
 * service and the media decoding start once for the whole class, so a test that stops the decoding
 * or shortens the idle timeout needs that undone before the next one runs.
 */
#include "MediaSamples.h"
#include "MediaTestSupport.h"
#include "TestRegistry.h"

#include "media/MediaDecoding.h"
#include "platform/i18n/Localization.h"

#include "providers/GenerationClient.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace halvern;
using namespace halvern::fakes;
using namespace halvern::test;
using namespace halvern::CorvinaGeneration;
using Case = APIError::Case;

// Result addresses and result downloads: only web addresses, no credentials, a bounded stream
// into the target folder, and nothing left behind when a download fails.
class GenerationFilesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServiceFakeFixture> m_service;
    ServiceFake &fake() { return *m_service->fake; }
    QString base() { return fake().baseUrl(); }

    // The folder's entries, hidden ones included.
    static QStringList entries(const QString &folder)
    {
        // Partial files begin with a dot, so without QDir::Hidden a leftover would go unseen.
        // Sorting by name makes the list comparable with a fixed one.
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Whether a process of its own could take the file's lock now (flock from util-linux).
    static bool lockableByAnotherProcess(const QString &path)
    {
        QProcess flock;
        // flock runs "true" once it has the lock, so exit code 0 means the lock was free, and it
        // is free again when flock ends. With --nonblock a taken lock gives 75 at once instead of
        // a wait.
        flock.start(QStringLiteral("flock"), {QStringLiteral("--nonblock"), QStringLiteral("--conflict-exit-code"),
                                              QStringLiteral("75"), path, QStringLiteral("true")});
        // Also false when flock could not be started; stopping here keeps a missing tool from
        // being read as an answer about the lock.
        if (!flock.waitForFinished(10000))
            qFatal("flock did not finish");
        return flock.exitCode() == 0;
    }

    // Parameters are taken by value because the coroutine goes on after the calling expression has
    // ended. The shared flag is empty while the download runs, then false for a file and true for
    // an exception of whatever type.
    static QCoro::Task<> failsToDownload(QString url, QString folder, std::shared_ptr<std::optional<bool>> failed)
    {
        try {
            co_await download(QUrl(url), folder, QStringLiteral("ABC"));
            *failed = false;
        } catch (...) {
            *failed = true;
        }
    }

private slots:
    void initTestCase()
    {
        m_service = startServiceFake();
        installMediaDecoding();
    }
    void init()
    {
        fake().reset();
        setIdleTimeoutOverride(std::nullopt);
    }
    // Runs even when a check has failed and returned early, so a shortened timeout does not
    // outlive its test.
    void cleanup() { setIdleTimeoutOverride(std::nullopt); }

    void resultAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url"); // "<base>" stands for the service; empty: none
        QTest::newRow("service path") << "/files/job-1/0.png" << "<base>/files/job-1/0.png";
        QTest::newRow("relative path") << "files/a.png" << "<base>/files/a.png";
        QTest::newRow("absolute https") << "https://cdn.example/r/a.png?sig=1" << "https://cdn.example/r/a.png?sig=1";
        QTest::newRow("absolute http") << "http://cdn.example/a.mp4" << "http://cdn.example/a.mp4";
        // QUrl lower-cases the scheme, so the expected text differs from the input in that part
        // alone.
        QTest::newRow("upper-case scheme") << "HTTPS://cdn.example/a.png" << "https://cdn.example/a.png";
        QTest::newRow("file") << "file:///etc/passwd" << "";
        QTest::newRow("qrc") << "qrc:/icons/a.png" << "";
        QTest::newRow("data") << "data:image/png;base64,AAAA" << "";
        QTest::newRow("javascript") << "javascript:alert(1)" << "";
        QTest::newRow("ftp") << "ftp://host/a.png" << "";
        QTest::newRow("https without host") << "https:///a.png" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("spaces") << "not a url at all" << "";
    }
    void resultAddresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, url);
        const auto result = resultURL(text);
        if (url.isEmpty()) {
            QCOMPARE(result, std::nullopt);
            return;
        }
        QVERIFY(result);
        // For "files/a.png" the expected text becomes base() followed by "/files/a.png"; absolute
        // addresses hold no placeholder and are compared as they stand.
        QCOMPARE(result->toString(), QString(url).replace(QStringLiteral("<base>"), base()));
    }

    // A download's kind is what it decodes as; what the sender calls it is not trusted.
    void downloads_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("extension");
        QTest::newRow("png") << QByteArray("image/png") << QByteArray::fromStdString(MediaModule::pngBytes()) << "png";
        QTest::newRow("gif under a wrong type") << QByteArray("image/jpeg") << sampleGIFBytes() << "gif";
        QTest::newRow("quicktime") << QByteArray("video/quicktime") << sampleMOVBytes() << "mov";
        QTest::newRow("mp4") << QByteArray("video/mp4") << sampleMP4Bytes() << "mp4";
        QTest::newRow("png named a video") << QByteArray("video/mp4") << QByteArray::fromStdString(MediaModule::pngBytes()) << "png";
        QTest::newRow("octet-stream") << QByteArray("application/octet-stream") << sampleJPEGBytes() << "jpg";
        QTest::newRow("no type") << QByteArray() << sampleJPEGBytes() << "jpg";
        // The row exists where webPReadable() holds, so the number of rows can differ between
        // systems.
        if (webPReadable())
            QTest::newRow("webp") << QByteArray("image/webp") << sampleWebPBytes() << "webp";
    }
    void downloads()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, extension);
        FakeReply reply = MediaModule::file(body.toStdString(), contentType.toStdString());
        if (contentType.isEmpty())
            reply.contentType.clear();
        fake().media().setFile("r/a", reply);
        QTemporaryDir folder;
        // The caller gives the stem and the download adds the extension once the content is known:
        // "ABC" and a GIF body give ABC.gif even under the type image/jpeg.
        const DownloadedFile file = await(download(*resultURL(QStringLiteral("/files/r/a")), folder.path(), QStringLiteral("ABC")));
        QCOMPARE(file.extension, extension);
        QCOMPARE(file.path, folder.filePath(QStringLiteral("ABC.") + extension));
        QCOMPARE(file.size, body.size());
        QFile written(file.path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), body);
        // A single entry shows that no partial file stayed beside the result.
        QCOMPARE(entries(folder.path()), QStringList{QStringLiteral("ABC.") + extension});
        // A plain GET: no key, no authorisation, no language.
        const ServiceRequest sent = fake().core().log().back().request;
        // The last logged request is the download itself, as this test makes no other. Result
        // addresses can lead to other hosts, so credentials must not go with them.
        QCOMPARE(sent.header("X-Model-Key"), std::nullopt);
        QCOMPARE(sent.header("Authorization"), std::nullopt);
        QCOMPARE(sent.header("X-Halvern-Lang"), std::nullopt);
    }

    void failedDownloads_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("404") << "404";
        QTest::newRow("empty 200") << "empty";
        QTest::newRow("500 with body") << "500";
        QTest::newRow("over the limit") << "large";
        QTest::newRow("name taken") << "taken";
    }
    void failedDownloads()
    {
        QFETCH(QString, kind);
        QTemporaryDir folder;
        qint64 limit = downloadLimit;
        if (kind == QLatin1String("404"))
            fake().media().setFile("x", ServiceReplies::keyError(404, "not found"));
        else if (kind == QLatin1String("empty"))
            fake().media().setFile("x", MediaModule::file("", "image/png"));
        else if (kind == QLatin1String("500"))
            fake().media().setFile("x", FakeReply::text("oops", 500, "image/png"));
        else if (kind == QLatin1String("taken"))
            fake().media().setFile("x", MediaModule::file(MediaModule::pngBytes(), "image/png"));
        else
            fake().media().setFile("x", MediaModule::file(std::string(4096, 'a'), "image/png"));
        // The body of 4096 bytes exceeds this limit of 1000. Within the limit, a body that is no
        // media ends in a MediaContentError instead, so the error checked below tells the two
        // causes apart.
        if (kind == QLatin1String("large"))
            limit = 1000;
        // The PNG would decode and be named ABC.png, a name already in use. The file object closes
        // at the end of this block, so "mine" is on disk before the download starts.
        if (kind == QLatin1String("taken")) {
            QFile existing(folder.filePath(QStringLiteral("ABC.png")));
            QVERIFY(existing.open(QIODevice::WriteOnly));
            existing.write("mine");
        }
        const Outcome outcome = outcomeOf([&] {
            await(download(*resultURL(QStringLiteral("/files/x")), folder.path(), QStringLiteral("ABC"), {}, limit));
        });
        QVERIFY(outcome.apiError);
        QCOMPARE(outcome.apiError->which(), Case::noGeneratedMedia);
        if (kind == QLatin1String("taken")) {
            QCOMPARE(entries(folder.path()), QStringList{QStringLiteral("ABC.png")});
            QFile existing(folder.filePath(QStringLiteral("ABC.png")));
            QVERIFY(existing.open(QIODevice::ReadOnly));
            QCOMPARE(existing.readAll(), QByteArray("mine"));
        } else {
            QCOMPARE(entries(folder.path()), QStringList());
        }
    }

    // An error page or any other body that is no picture or video is refused, whatever its type
    // says, and leaves nothing in the folder.
    void bodiesThatAreNoMediaAreRefused_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("html as png") << QByteArray("image/png") << QByteArray("<!DOCTYPE html><html><body>Sign in</body></html>");
        QTest::newRow("json as mp4") << QByteArray("video/mp4") << QByteArray("{\"error\":\"expired\"}");
        QTest::newRow("one byte") << QByteArray("image/jpeg") << QByteArray("x");
        // Bodies that only begin like media.
        const QByteArray html("<!DOCTYPE html><html><body>Sign in</body></html>");
        const QByteArray png = samplePNGBytes();
        QTest::newRow("PNG signature, then HTML") << QByteArray("image/png") << png.left(8) + html;
        // The beginning is genuine and the rest is cut off, so a look at the first bytes alone
        // would accept it.
        QTest::newRow("half a PNG") << QByteArray("image/png") << png.left(png.size() / 2);
        QTest::newRow("GIF89a, then HTML") << QByteArray("image/gif") << QByteArray("GIF89a<html>");
        QTest::newRow("JPEG marker, then HTML") << QByteArray("image/jpeg") << QByteArray("\xff\xd8\xff\xe0") + html;
        // The length is given because the text holds zero bytes, at which the constructor would
        // otherwise stop: RIFF, the size, WEBP and junk take 4 bytes each, 16 in all.
        QTest::newRow("RIFF WEBP junk") << QByteArray("image/webp") << QByteArray("RIFF\x20\0\0\0WEBPjunk", 16);
        // An MP4 file has a box type in these four bytes, and "free" is one of the valid types.
        QTest::newRow("text with free at bytes 4 to 7") << QByteArray("image/png") << QByteArray("abc free text");
        // The literal is split because \x20 followed by f would be read as one longer hex escape.
        // Four length bytes and eight letters make 12.
        QTest::newRow("MP4 box, then HTML") << QByteArray("video/mp4") << QByteArray("\0\0\0\x20" "ftypisom", 12) + html;
    }
    void bodiesThatAreNoMediaAreRefused()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        fake().media().setFile("page", MediaModule::file(body.toStdString(), contentType.toStdString()));
        QTemporaryDir folder;
        bool refused = false;
        // Caught by its type because the text shown to the user is compared too. The flag covers a
        // download that returns normally, where the handler does not run.
        try {
            await(download(*resultURL(QStringLiteral("/files/page")), folder.path(), QStringLiteral("ABC")));
        } catch (const MediaContentError &error) {
            refused = true;
            QCOMPARE(error.localizedDescription(), localized(QStringLiteral("media.error.notMedia")));
        }
        QVERIFY(refused);
        QCOMPARE(entries(folder.path()), QStringList());
    }

    void stalledDownloadFailsWithoutMapping()
    {
        setIdleTimeoutOverride(std::chrono::milliseconds(300));
        FakeReply stalled = MediaModule::file("partial", "image/png");
        // Announces 100000 bytes, sends the 7 of "partial" and then goes silent, so the idle
        // timeout of 300 ms ends the download. The 10000 given to await is the test's own upper
        // bound.
        stalled.withDeclaredLength(100000).thenStall();
        fake().media().setFile("slow", stalled);
        QTemporaryDir folder;
        const Outcome outcome = outcomeOf([&] {
            await(download(*resultURL(QStringLiteral("/files/slow")), folder.path(), QStringLiteral("ABC")), 10000);
        });
        // Transport failures of a download pass unchanged, never as an APIError.
        QVERIFY(!outcome.apiError);
        QVERIFY(outcome.other);
        QCOMPARE(entries(folder.path()), QStringList());
    }

    // While a result streams in, and after it has its name until the caller lets go, the file
    // carries our own name pattern and a lock no other process can take.
    void downloadsAreLockedWhileTheyAreHeld()
    {
        // Long enough to find the partial file and run flock on it before the silent reply makes
        // the download fail.
        setIdleTimeoutOverride(std::chrono::milliseconds(2000));
        FakeReply stalled = MediaModule::file(MediaModule::pngBytes(), "image/png");
        stalled.withDeclaredLength(100000).thenStall();
        fake().media().setFile("slow", stalled);
        QTemporaryDir folder;
        {
            auto ended = std::make_shared<std::optional<bool>>(); // whether the download failed
            QCoro::Task<> streaming = failsToDownload(base() + QStringLiteral("/files/slow"), folder.path(), ended);
            QTRY_COMPARE(entries(folder.path()).size(), 1);
            const QString partial = entries(folder.path()).constFirst();
            // A hidden name with an upper-case UUID: 8 hex digits, three groups of 4, then 12. The
            // launch sweep in the job runner's tests goes by the same form.
            QVERIFY2(QRegularExpression(QStringLiteral("^\\.download-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.part$"))
                         .match(partial)
                         .hasMatch(),
                     qPrintable(partial));
            QVERIFY(!lockableByAnotherProcess(folder.filePath(partial)));
            QTRY_VERIFY_WITH_TIMEOUT(ended->has_value(), 20000);
            QVERIFY(**ended);
            QCOMPARE(entries(folder.path()), QStringList());
        }

        setIdleTimeoutOverride(std::nullopt);
        fake().media().setFile("r/a", MediaModule::file(MediaModule::pngBytes(), "image/png"));
        DownloadedFile file = await(download(*resultURL(QStringLiteral("/files/r/a")), folder.path(), QStringLiteral("ABC")));
        QVERIFY(!lockableByAnotherProcess(file.path));
        // The lock belongs to the returned object, so the caller decides when others may take it;
        // the file itself stays.
        file.lock.reset();
        QVERIFY(lockableByAnotherProcess(file.path));
    }

    // A check cut short by quitting says nothing of the file: the download ends as a cancel (its
    // job keeps the result's address), never as a body that is no media, and leaves nothing.
    void downloadWhoseCheckIsStoppedIsCancellation()
    {
        fake().media().setFile("r/a", MediaModule::file(MediaModule::pngBytes(), "image/png"));
        QTemporaryDir folder;
        stopMediaDecoding();
        const Outcome outcome = outcomeOf([&] {
            await(download(*resultURL(QStringLiteral("/files/r/a")), folder.path(), QStringLiteral("ABC")));
        });
        // Comes before the checks, since a failed QVERIFY returns at once and other tests need the
        // decoding.
        halvern::detail::restartMediaDecoding();
        QVERIFY(outcome.cancelled);
        QCOMPARE(entries(folder.path()), QStringList());
    }

    void cancelledDownloadIsCancellation()
    {
        fake().media().setFile("held", MediaModule::file("abc", "image/png").heldBy("later"));
        QTemporaryDir folder;
        CancelToken token;
        // The lambda's copy and the token passed to the download share one state, so cancelling
        // the copy stops the download.
        QTimer::singleShot(200, [token] { token.cancel(); });
        const Outcome outcome = outcomeOf([&] {
            await(download(*resultURL(QStringLiteral("/files/held")), folder.path(), QStringLiteral("ABC"), token));
        });
        fake().core().release("later");
        QVERIFY(outcome.cancelled);
        QCOMPARE(entries(folder.path()), QStringList());
    }
};

HALVERN_TEST(GenerationFilesTest)
#include "GenerationFilesTest.moc"
