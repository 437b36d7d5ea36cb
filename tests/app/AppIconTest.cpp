#include "TestRegistry.h"

#include "app/root/AppIcon.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQuickWindow>
#include <QTest>

using namespace halvern;

// The windows take the application's icon once the first frame is on screen, not before it.
class AppIconTest : public QObject {
    Q_OBJECT
private slots:
    void theIconComesAfterTheFirstFrame()
    {
        QGuiApplication::setWindowIcon(QIcon());
        QQuickWindow window;
        window.resize(120, 80);
        setAppIconAfterFirstFrame(&window);
        QVERIFY(QGuiApplication::windowIcon().isNull());
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(!QGuiApplication::windowIcon().isNull(), 15000);
        // Without a theme entry, the bundled icon, drawn at the size asked for.
        QCOMPARE(window.icon().pixmap(QSize(48, 48)).size(), QSize(48, 48));
    }
};

HALVERN_TEST(AppIconTest)
#include "AppIconTest.moc"
