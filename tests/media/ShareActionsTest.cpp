/*
 * Checks which share actions work for a local file, a local picture and a remote address. Before
 * each test the URL opener and the file revealer are replaced by handlers that record the request
 * and report success, so the tests compare lists and no outside program starts. The clipboard is
 * the application's own and is not emptied between tests.
 */
#include "SourcePaths.h"
#include "TestRegistry.h"

#include "platform/desktop/FileRevealer.h"
#include "platform/desktop/UrlOpener.h"
#include "ui/ShareActions.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

using namespace halvern;

class ShareActionsTest : public QObject {
    Q_OBJECT

    QList<QUrl> m_opened;
    QStringList m_revealed;

private slots:
    void init()
    {
        m_opened.clear();
        m_revealed.clear();
        UrlOpener::install([this](const QUrl &url) { m_opened << url; return true; });
        FileRevealer::install([this](const QString &path) { m_revealed << path; return true; });
    }
    void cleanup()
    {
        // The handlers installed in init capture this object, so they must not stay behind once
        // the tests are over.
        UrlOpener::install({});
        FileRevealer::install({});
    }

    void aLocalFileIsCopiedOpenedAndRevealedButHasNoLink()
    {
        const QUrl url = QUrl::fromLocalFile(test::fixturesDir() + QStringLiteral("/media/landscape.mp4"));
        ShareActions share;
        share.setUrl(url);
        QVERIFY(share.isLocal());
        QVERIFY(!share.isRemote());
        QSignalSpy copied(&share, &ShareActions::copied);
        share.copyFile();
        // For a plain file the signal comes before copyFile returns, so no wait is needed.
        QCOMPARE(copied.count(), 1);
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->urls(), QList<QUrl>{url});
        QVERIFY(share.openWithDefault());
        QVERIFY(share.showInFileManager());
        QCOMPARE(m_opened, QList<QUrl>{url});
        QCOMPARE(m_revealed, QStringList{url.toLocalFile()});
        share.copyLink();
        QVERIFY(!share.openInBrowser());
        // Still one copy and, below, one opened address: both link actions did nothing for a local
        // file.
        QCOMPARE(copied.count(), 1);
        QCOMPARE(m_opened.size(), 1);
    }

    void aLocalPictureAlsoPutsTheImageOnTheClipboard()
    {
        QTemporaryDir dir;
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        const QString path = dir.filePath(QStringLiteral("p.png"));
        QVERIFY(image.save(path));
        ShareActions share;
        share.setUrl(QUrl::fromLocalFile(path));
        share.setImage(true);
        QSignalSpy copied(&share, &ShareActions::copied);
        share.copyFile();
        // With the image flag set the signal may come after copyFile has returned, so the
        // clipboard is read only once it has arrived.
        QTRY_COMPARE(copied.count(), 1);
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data->hasImage());
        QCOMPARE(qvariant_cast<QImage>(data->imageData()).size(), QSize(40, 30));
    }

    void aRemoteAddressOffersOnlyItsLink()
    {
        const QUrl url(QStringLiteral("https://cdn.example/v.mp4"));
        ShareActions share;
        share.setUrl(url);
        QVERIFY(share.isRemote());
        QVERIFY(!share.isLocal());
        share.copyFile();
        QVERIFY(!share.openWithDefault());
        QVERIFY(!share.showInFileManager());
        QVERIFY(m_revealed.isEmpty());
        share.copyLink();
        QCOMPARE(QGuiApplication::clipboard()->text(), url.toString());
        QVERIFY(share.openInBrowser());
        // A single entry also shows that openWithDefault above opened nothing.
        QCOMPARE(m_opened, QList<QUrl>{url});
    }
};

HALVERN_TEST(ShareActionsTest)
#include "ShareActionsTest.moc"
