#include "TestRegistry.h"

#include "app/root/QuickBackendChoice.h"

#include <QTest>

using namespace halvern;

// OpenGL's own names for its renderers: the software rasterizers of Mesa, Google and Windows get
// Qt Quick's software backend; GPUs, and Mesa's drivers for them, keep OpenGL.
class QuickBackendChoiceTest : public QObject {
    Q_OBJECT
private slots:
    void softwareRasterizersAreKnownByName_data()
    {
        QTest::addColumn<QByteArray>("renderer");
        QTest::addColumn<bool>("software");
        QTest::newRow("llvmpipe") << QByteArray("llvmpipe (LLVM 15.0.6, 256 bits)") << true;
        QTest::newRow("softpipe") << QByteArray("softpipe") << true;
        QTest::newRow("classic swrast") << QByteArray("Software Rasterizer") << true;
        QTest::newRow("SwiftShader") << QByteArray("Google SwiftShader") << true;
        QTest::newRow("Windows basic driver") << QByteArray("Microsoft Basic Render Driver") << true;
        QTest::newRow("Intel") << QByteArray("Mesa Intel(R) UHD Graphics 620 (KBL GT2)") << false;
        QTest::newRow("AMD") << QByteArray("AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)") << false;
        QTest::newRow("NVIDIA") << QByteArray("NVIDIA GeForce RTX 3060/PCIe/SSE2") << false;
        QTest::newRow("virgl, a GPU of the host") << QByteArray("virgl (AMD Radeon RX 6600)") << false;
        QTest::newRow("unknown") << QByteArray() << false;
    }
    void softwareRasterizersAreKnownByName()
    {
        QFETCH(QByteArray, renderer);
        QFETCH(bool, software);
        QCOMPARE(QuickBackendChoice::isSoftwareRasterizer(renderer), software);
    }

    // A backend the user named is theirs: nothing is asked, nothing changes.
    void aBackendTheUserNamedStays()
    {
        qputenv("QSG_RHI_BACKEND", "opengl");
        QuickBackendChoice::start();
        QCOMPARE(QuickBackendChoice::apply(std::chrono::milliseconds(0)), QByteArray());
        qunsetenv("QSG_RHI_BACKEND");
    }
};

HALVERN_TEST(QuickBackendChoiceTest)
#include "QuickBackendChoiceTest.moc"
