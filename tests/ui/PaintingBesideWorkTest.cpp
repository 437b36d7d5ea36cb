#include "Await.h"
#include "TestRegistry.h"

#include "platform/async/InBackground.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <vector>

using namespace halvern;

// Qt's raster engine splits a large translucent fill over its global thread pool and waits for
// every piece; the window's frames are painted that way. Background work that held all of that
// pool's threads (a search, a login shell's PATH, a name lookup) froze the window until it ended.
class PaintingBesideWorkTest : public QObject {
    Q_OBJECT
private slots:
    void aFillDoesNotWaitForBackgroundWork()
    {
        QSemaphore release;
        const int busy = QThreadPool::globalInstance()->maxThreadCount();
        std::vector<QCoro::Task<bool>> work;
        for (int i = 0; i < busy; ++i)
            work.push_back(inBackground([&release] { return release.tryAcquire(1, 4000); }));
        QThread::msleep(100); // the work has started

        QImage image(800, 800, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QElapsedTimer painting;
        painting.start();
        {
            QPainter painter(&image);
            painter.fillRect(image.rect(), QColor(0, 0, 0, 128));
        }
        const qint64 paintedMs = painting.elapsed();
        release.release(busy);
        int released = 0;
        for (auto &task : work)
            released += test::await(task) ? 1 : 0;

        QVERIFY2(paintedMs < 1000, qPrintable(QStringLiteral("the fill took %1 ms").arg(paintedMs)));
        QCOMPARE(released, busy);
        QCOMPARE(image.pixelColor(400, 400).red(), 127);
    }
};

HALVERN_TEST(PaintingBesideWorkTest)
#include "PaintingBesideWorkTest.moc"
