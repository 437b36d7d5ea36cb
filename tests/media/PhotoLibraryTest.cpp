/*
 * Checks the saving of generated pictures and videos into the user's own folders, from local files
 * and from a fake HTTP service. The setup starts the service, installs the media decoding and
 * points the environment at a temporary home, so the real folders stay untouched. Most tests place
 * a source file or a served body, call save(), and then compare the returned path, the bytes and
 * the complete folder listing. Failures arrive as exceptions, which failureOf() and outcomeOf()
 * turn into values. Both target folders and the service are reset before each test function and
 * each data row.
 */
#include "MediaSamples.h"
#include "MediaTestSupport.h"
#include "TestRegistry.h"

#include "media/MediaDecoding.h"
#include "model/media/MediaFolder.h"
#include "model/media/PhotoLibrary.h"
#include "platform/i18n/Localization.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace halvern;
using namespace halvern::fakes;
using namespace halvern::test;
using SaveCase = PhotoLibrarySaveError::Case;

// Lets the enum travel through the QTest data tables as a column type. The macro has to stand
// outside all namespaces.
Q_DECLARE_METATYPE(halvern::PhotoLibrarySaveError::Case)

namespace {

// Creates the parent folders first, since QFile does not. A short write counts as a failure.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// The marker text keeps a missing file apart from an empty one, so comparing with empty bytes
// cannot pass by accident.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// Saving generated media where the user keeps pictures and videos: the desktop's Pictures and
// Videos folders (from user-dirs.dirs) plus "HalvernAI", new names on clashes, never an overwrite.
class PhotoLibraryTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServiceFakeFixture> m_service;
    QTemporaryDir m_home;
    // Valid only after initTestCase() has started the service.
    ServiceFake &fake() { return *m_service->fake; }
    QString pictures() { return m_home.filePath(QStringLiteral("Bilder/HalvernAI")); }
    QString videos() { return m_home.filePath(QStringLiteral("Filme/HalvernAI")); }
    // Hidden entries are included so that a leftover temporary file with a leading dot is seen
    // too. A folder that does not exist gives an empty list, so "nothing was saved" also holds
    // when the folder was never made.
    static QStringList entries(const QString &folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    QString remote(const QString &path) { return fake().baseUrl() + QStringLiteral("/files/") + path; }

    // Waits for the save to finish and lets its exception through to the caller. The limits are
    // parameters so that a test can exceed them with a body of a few thousand bytes.
    QString save(const QString &location, MediaKind kind, qint64 imageLimit = photoImageLimit, qint64 videoLimit = photoVideoLimit)
    {
        return await(halvern::detail::saveToPhotoLibrary(location, kind, {}, imageLimit, videoLimit));
    }
    // Catches only PhotoLibrarySaveError. Any other exception goes on and fails the test instead
    // of passing for a save error, and std::nullopt means that nothing was thrown.
    std::optional<SaveCase> failureOf(const std::function<void()> &run)
    {
        try {
            run();
        } catch (const PhotoLibrarySaveError &error) {
            return error.which();
        }
        return std::nullopt;
    }

private slots:
    void initTestCase()
    {
        m_service = startServiceFake();
        installMediaDecoding();
        // A desktop whose folders have other names than the defaults.
        const QString config = m_home.filePath(QStringLiteral("config"));
        QVERIFY(writeFile(config + QStringLiteral("/user-dirs.dirs"),
                          "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n"));
        // Both variables must be set before the folders are first asked for: the second leads to
        // the user-dirs.dirs file, and the first replaces $HOME inside it. They apply to the whole
        // process. The two comparisons below make sure that later tests write into the temporary
        // home.
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        QCOMPARE(photoLibraryFolder(MediaKind::image), pictures());
        QCOMPARE(photoLibraryFolder(MediaKind::video), videos());
    }
    // Files that a test puts into mediaDirectory() are not removed here, so a test that needs a
    // missing source must use a name no other test writes.
    void init()
    {
        fake().reset();
        QDir(pictures()).removeRecursively();
        QDir(videos()).removeRecursively();
    }

    void localFilesKeepTheirNameAndNeverOverwrite()
    {
        const QByteArray pixels = samplePNGBytes();
        const QString source = QDir(mediaDirectory()).filePath(QStringLiteral("fox.png"));
        QVERIFY(writeFile(source, pixels));
        // The four saves name the same source in four ways: by bare name, with white space around
        // it, as a file URL and as an absolute path. Each one finds the earlier copies in place
        // and takes the next free number.
        QCOMPARE(save(QStringLiteral("fox.png"), MediaKind::image), pictures() + QStringLiteral("/fox.png"));
        QCOMPARE(save(QStringLiteral(" fox.png\n"), MediaKind::image), pictures() + QStringLiteral("/fox (2).png"));
        QCOMPARE(save(QUrl::fromLocalFile(source).toString(), MediaKind::image), pictures() + QStringLiteral("/fox (3).png"));
        QCOMPARE(save(source, MediaKind::image), pictures() + QStringLiteral("/fox (4).png"));
        // The numbered names come first because a space sorts before a dot.
        QCOMPARE(entries(pictures()), QStringList({"fox (2).png", "fox (3).png", "fox (4).png", "fox.png"}));
        for (const QString &name : entries(pictures()))
            QCOMPARE(readFile(pictures() + QLatin1Char('/') + name), pixels);
        QCOMPARE(readFile(source), pixels); // the original stays
    }

    void namesWithoutExtension()
    {
        // The folder was removed before the test, so the name is free and comes back unchanged.
        QCOMPARE(uniqueFilePath(pictures(), QStringLiteral("clip")), pictures() + QStringLiteral("/clip"));
        QVERIFY(writeFile(pictures() + QStringLiteral("/clip"), "x"));
        QVERIFY(writeFile(pictures() + QStringLiteral("/a.b.png"), "x"));
        QCOMPARE(uniqueFilePath(pictures(), QStringLiteral("clip")), pictures() + QStringLiteral("/clip (2)"));
        // The number goes before the last extension only: a.b.png becomes a.b (2).png and keeps
        // its type.
        QCOMPARE(uniqueFilePath(pictures(), QStringLiteral("a.b.png")), pictures() + QStringLiteral("/a.b (2).png"));
    }

    void localVideoIsCopiedAndKept()
    {
        const QString source = QDir(mediaDirectory()).filePath(QStringLiteral("clip.mp4"));
        QVERIFY(writeFile(source, sampleMP4Bytes()));
        QCOMPARE(save(QStringLiteral("clip.mp4"), MediaKind::video), videos() + QStringLiteral("/clip.mp4"));
        QCOMPARE(readFile(source), sampleMP4Bytes());
        QCOMPARE(readFile(videos() + QStringLiteral("/clip.mp4")), sampleMP4Bytes());
        QCOMPARE(entries(videos()), QStringList{"clip.mp4"});
        // A video must not turn up in the picture folder as well.
        QCOMPARE(entries(pictures()), QStringList());
    }

    void remoteImageIsLoadedAndSaved()
    {
        fake().media().setFile("job/fox.png", MediaModule::file(MediaModule::pngBytes(), "image/png"));
        // Three things disagree here: the bytes are JPEG, the declared type is WebP and the name
        // has no extension. The bytes decide, so the file is saved as noext.jpg.
        fake().media().setFile("job/noext", MediaModule::file(sampleJPEGBytes().toStdString(), "image/webp"));
        QCOMPARE(save(remote("job/fox.png"), MediaKind::image), pictures() + QStringLiteral("/fox.png"));
        QCOMPARE(readFile(pictures() + QStringLiteral("/fox.png")), QByteArray::fromStdString(MediaModule::pngBytes()));
        // The extension is what the file is, not what its type or name says.
        QCOMPARE(save(remote("job/noext"), MediaKind::image), pictures() + QStringLiteral("/noext.jpg"));
        QCOMPARE(save(remote("job/fox.png"), MediaKind::image), pictures() + QStringLiteral("/fox (2).png"));
        // Looks at the last request only: the download must not carry the model key to the address
        // it loads from.
        QCOMPARE(fake().core().log().back().request.header("X-Model-Key"), std::nullopt);
    }

    // The last part of a remote address names the saved file only once cleaned, and the save
    // never replaces a file the user has, whatever name the cleaning gives.
    void remoteNamesAreCleanedAndNeverReplaceAFile_data()
    {
        // The fake is keyed by the decoded path, while the address has to be percent-encoded, so a
        // row needs both forms.
        QTest::addColumn<QString>("served");  // the path the fake serves, decoded
        QTest::addColumn<QString>("address"); // the same, as the address says it
        QTest::addColumn<QString>("saved");
        QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b.png") << "a%00b.png" << "ab.png";
        QTest::newRow("leading dots") << "..a.png" << "..a.png" << "a.png";
        // The decoded slash separates folders, so only the part after it is kept as the name.
        QTest::newRow("encoded slash") << "x/a.png" << "x%2Fa.png" << "a.png";
        // 296 letters plus ".png" make 300 bytes. The saved name has 251 letters plus ".png",
        // which is 255 bytes, the usual limit for a file name on Linux. The stem is shortened and
        // the extension stays whole.
        const QString longStem(296, QLatin1Char('a'));
        QTest::newRow("300 bytes") << longStem + QStringLiteral(".png") << longStem + QStringLiteral(".png")
                                   << QString(251, QLatin1Char('a')) + QStringLiteral(".png");
    }
    void remoteNamesAreCleanedAndNeverReplaceAFile()
    {
        QFETCH(QString, served);
        QFETCH(QString, address);
        QFETCH(QString, saved);
        // What the user already has under the name a careless save would take.
        QVERIFY(writeFile(pictures() + QStringLiteral("/a"), "the user's own"));
        // Also makes the clash for the rows that are cleaned to a.png.
        QVERIFY(writeFile(pictures() + QStringLiteral("/a.png"), "the user's own picture"));
        const QByteArray path = QStringLiteral("job/%1").arg(served).toUtf8();
        fake().media().setFile(path.toStdString(), MediaModule::file(MediaModule::pngBytes(), "image/png"));
        const QString placed = save(remote(QStringLiteral("job/") + address), MediaKind::image);
        // The leading dots and the encoded slash both give a.png, which is taken, so these rows
        // expect a (2).png. The other names are free and stay as cleaned.
        const QString expected = saved == u"a.png" ? QStringLiteral("a (2).png") : saved;
        QCOMPARE(placed, pictures() + QLatin1Char('/') + expected);
        QCOMPARE(readFile(placed), QByteArray::fromStdString(MediaModule::pngBytes()));
        QCOMPARE(readFile(pictures() + QStringLiteral("/a")), QByteArray("the user's own"));
        QCOMPARE(readFile(pictures() + QStringLiteral("/a.png")), QByteArray("the user's own picture"));
        // The two files of the user and the new one.
        QCOMPARE(entries(pictures()).size(), 3); // nothing temporary left
    }

    void remoteVideoStreamsThroughATemporaryFile()
    {
        fake().media().setFile("job/movie", MediaModule::file(sampleMP4Bytes().toStdString(), "video/mp4"));
        // The address has no extension, so .mp4 comes from the content.
        QCOMPARE(save(remote("job/movie"), MediaKind::video), videos() + QStringLiteral("/movie.mp4"));
        QCOMPARE(readFile(videos() + QStringLiteral("/movie.mp4")), sampleMP4Bytes());
        QCOMPARE(entries(videos()), QStringList{"movie.mp4"}); // no temporary file left
        fake().media().setFile("job/b.mov", MediaModule::file(sampleMOVBytes().toStdString(), "video/quicktime"));
        // The sample MOV differs from the MP4 only in the four brand bytes from offset 8, and that
        // is enough to keep .mov.
        QCOMPARE(save(remote("job/b.mov"), MediaKind::video), videos() + QStringLiteral("/b.mov"));
        fake().media().setFile("job/c.mov", MediaModule::file(sampleMP4Bytes().toStdString(), "video/quicktime"));
        // Here the name and the declared type both say QuickTime, but the brand in the bytes is
        // the MP4 one, so the extension changes.
        QCOMPARE(save(remote("job/c.mov"), MediaKind::video), videos() + QStringLiteral("/c.mp4"));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("location"); // "remote:<path>" for the fake's files
        QTest::addColumn<int>("kind");
        QTest::addColumn<SaveCase>("failure");
        QTest::newRow("empty") << "" << int(MediaKind::image) << SaveCase::invalidMedia;
        QTest::newRow("blank") << " \n" << int(MediaKind::video) << SaveCase::invalidMedia;
        QTest::newRow("missing file") << "gone.png" << int(MediaKind::image) << SaveCase::invalidMedia;
        QTest::newRow("a folder") << "/tmp" << int(MediaKind::image) << SaveCase::invalidMedia;
        QTest::newRow("other scheme") << "ftp://host/a.png" << int(MediaKind::image) << SaveCase::invalidMedia;
        QTest::newRow("image 404") << "remote:none.png" << int(MediaKind::image) << SaveCase::downloadFailed;
        QTest::newRow("video 404") << "remote:none.mp4" << int(MediaKind::video) << SaveCase::downloadFailed;
        // The body has 5000 bytes and the test saves with a limit of 1000.
        QTest::newRow("image over the limit") << "remote:big.png" << int(MediaKind::image) << SaveCase::downloadFailed;
        QTest::newRow("video over the limit") << "remote:big.mp4" << int(MediaKind::video) << SaveCase::downloadFailed;
    }
    void failures()
    {
        QFETCH(QString, location);
        QFETCH(int, kind);
        QFETCH(SaveCase, failure);
        // Neither body is real media, yet the expected failure is downloadFailed and not notMedia:
        // the size limit has to stop the download before the content is judged.
        fake().media().setFile("big.png", MediaModule::file(std::string(5000, 'p'), "image/png"));
        fake().media().setFile("big.mp4", MediaModule::file(std::string(5000, 'v'), "video/mp4"));
        // Drops the seven characters of "remote:". The address is built here and not in the data
        // table because it depends on the running service.
        if (location.startsWith(QLatin1String("remote:")))
            location = remote(location.mid(7));
        const auto result = failureOf([&] { save(location, MediaKind(kind), 1000, 1000); });
        QCOMPARE(result, failure);
        // Nothing is left behind, the temporary video file included.
        QCOMPARE(entries(kind == int(MediaKind::video) ? videos() : pictures()), QStringList());
        // A text that still begins with the key prefix would mean that the message was not
        // translated.
        QVERIFY(!PhotoLibrarySaveError(failure).localizedDescription().startsWith(QLatin1String("photo.error.")));
    }

    // Only what decodes as a picture or a video is saved: an error page named "page.png", a
    // body that only begins like media, or a local file that is none of them is refused with
    // a clear reason and leaves nothing behind.
    void filesThatAreNoMediaAreRefused_data()
    {
        QTest::addColumn<QString>("location"); // "remote:<path>" for the fake's files
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("kind");
        const QByteArray html("<!DOCTYPE html><html><body>Sign in</body></html>");
        const QByteArray png = samplePNGBytes();
        QTest::newRow("remote HTML as page.png") << "remote:page.png" << html << int(MediaKind::image);
        // The first eight bytes are the complete PNG signature, so a check of the signature alone
        // would accept this body.
        QTest::newRow("remote PNG signature, then HTML") << "remote:a.png" << png.left(8) + html << int(MediaKind::image);
        // The header is intact and only the picture data is cut off, so the file must really be
        // decoded to be refused.
        QTest::newRow("remote half a PNG") << "remote:a.png" << png.left(png.size() / 2) << int(MediaKind::image);
        QTest::newRow("remote GIF89a, then HTML") << "remote:a.gif" << QByteArray("GIF89a<html>") << int(MediaKind::image);
        QTest::newRow("remote HTML as a video") << "remote:clip.mp4" << html << int(MediaKind::video);
        // After the four characters "abc " comes "free", which is also a box type in MP4 and
        // QuickTime files. Finding it at that place must not be enough.
        QTest::newRow("remote text with free at bytes 4 to 7") << "remote:clip.mov" << QByteArray("abc free text") << int(MediaKind::video);
        QTest::newRow("local HTML as page.png") << "page.png" << html << int(MediaKind::image);
        QTest::newRow("local text as a video") << "clip.mp4" << QByteArray("frames") << int(MediaKind::video);
    }
    void filesThatAreNoMediaAreRefused()
    {
        QFETCH(QString, location);
        QFETCH(QByteArray, bytes);
        QFETCH(int, kind);
        if (location.startsWith(QLatin1String("remote:"))) {
            location = location.mid(7);
            // The declared type is image/png in every remote row, the video ones included, so the
            // refusal cannot come from the type.
            fake().media().setFile(("job/" + location).toStdString(), MediaModule::file(bytes.toStdString(), "image/png"));
            location = remote(QStringLiteral("job/") + location);
        } else {
            // Local rows get their file in the media directory, where save() finds it by its bare
            // name. They show that local files are checked like downloads.
            QVERIFY(writeFile(QDir(mediaDirectory()).filePath(location), bytes));
        }
        QCOMPARE(failureOf([&] { save(location, MediaKind(kind)); }), SaveCase::notMedia);
        QCOMPARE(entries(kind == int(MediaKind::video) ? videos() : pictures()), QStringList());
        QCOMPARE(PhotoLibrarySaveError(SaveCase::notMedia).localizedDescription(), localized(QStringLiteral("photo.error.notMedia")));
    }

    void unwritableFolderIsPermissionDenied()
    {
        // "HalvernAI" taken by a file: the folder cannot be made (root ignores permission bits).
        QDir(pictures()).removeRecursively();
        QVERIFY(writeFile(pictures(), "not a folder"));
        const QString source = QDir(mediaDirectory()).filePath(QStringLiteral("fox.png"));
        // These bytes are no picture either, but the expected answer is permissionDenied, so the
        // folder problem has to be reported ahead of the content.
        QVERIFY(writeFile(source, "fox"));
        QCOMPARE(failureOf([&] { save(QStringLiteral("fox.png"), MediaKind::image); }), SaveCase::permissionDenied);
        // The file that blocks the folder must survive the failed save.
        QCOMPARE(readFile(pictures()), QByteArray("not a folder"));
        // init() clears the path as a folder, and QDir does not remove a plain file that way. Left
        // in place, this file would block the picture saves of later tests.
        QFile::remove(pictures());
    }

    void transportFailuresPassUnchanged()
    {
        // Nothing is expected to listen on this local port, so the connection itself fails. That
        // error has to come out as it is, not as an APIError.
        const Outcome outcome = outcomeOf([&] { save(QStringLiteral("https://127.0.0.1:1/a.png"), MediaKind::image); });
        QVERIFY(outcome.other);
        QVERIFY(!outcome.apiError);
    }

    void errorTexts_data()
    {
        QTest::addColumn<SaveCase>("which");
        QTest::addColumn<QString>("key");
        QTest::newRow("permission") << SaveCase::permissionDenied << "photo.error.noPermission";
        // The case and its key have different names here: invalidMedia is shown to the user as not
        // found.
        QTest::newRow("invalid") << SaveCase::invalidMedia << "photo.error.notFound";
        QTest::newRow("download") << SaveCase::downloadFailed << "photo.error.downloadFailed";
        QTest::newRow("save") << SaveCase::saveFailed << "photo.error.saveFailed";
        QTest::newRow("not media") << SaveCase::notMedia << "photo.error.notMedia";
    }
    void errorTexts()
    {
        QFETCH(SaveCase, which);
        QFETCH(QString, key);
        QCOMPARE(PhotoLibrarySaveError(which).localizedDescription(), localized(key));
        // Without a translation, both sides of the comparison above could be the bare key and
        // still match, so the key must really have a text.
        QVERIFY(localized(key) != key);
    }
};

HALVERN_TEST(PhotoLibraryTest)
#include "PhotoLibraryTest.moc"
