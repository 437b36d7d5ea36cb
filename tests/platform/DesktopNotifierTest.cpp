#include "PrivateBus.h"
#include "TestRegistry.h"

#include "platform/desktop/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QProcess>
#include <QVariantMap>
#include <QTest>

using namespace halvern;

namespace {

// A notification service that only records what it is asked to show.
class RecordingNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Request {
        QString appName;
        uint replacesID = 0;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
    };
    QList<Request> requests;

public slots:
    uint Notify(const QString &appName, uint replacesID, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        requests.append({appName, replacesID, summary, body, actions, hints, timeout});
        return uint(requests.size());
    }
};

} // namespace

// One notification through a real D-Bus daemon of the test's own, never the user's session.
class DesktopNotifierTest : public QObject {
    Q_OBJECT

    test::PrivateBus m_bus;
    QString m_address;

private slots:
    void initTestCase()
    {
        if (!m_bus.start())
            QSKIP("dbus-daemon is not installed");
        m_address = m_bus.address();
    }
    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("notifications-service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("notifications-client"));
    }

    void notifiesWithTheDefaultSound()
    {
        QDBusConnection service = QDBusConnection::connectToBus(m_address, QStringLiteral("notifications-service"));
        QVERIFY2(service.isConnected(), qPrintable(service.lastError().message()));
        RecordingNotifications recorder;
        QVERIFY(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
        QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &recorder,
                                       QDBusConnection::ExportAllSlots));

        DBusDesktopNotifier notifier(QDBusConnection::connectToBus(m_address, QStringLiteral("notifications-client")));
        notifier.notify(QStringLiteral("Still generating"), QStringLiteral("Come back to see it."));
        QTRY_COMPARE(recorder.requests.size(), 1);
        const RecordingNotifications::Request &request = recorder.requests.first();
        QCOMPARE(request.summary, QStringLiteral("Still generating"));
        QCOMPARE(request.body, QStringLiteral("Come back to see it."));
        QCOMPARE(request.replacesID, 0u);
        QVERIFY(request.actions.isEmpty());
        QCOMPARE(request.hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"));
        QCOMPARE(request.timeout, -1);
        service.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }

    void noServiceIsNoFailure()
    {
        DBusDesktopNotifier notifier(QDBusConnection::connectToBus(m_address, QStringLiteral("notifications-client")));
        QDBusConnection::connectToBus(m_address, QStringLiteral("notifications-service"))
            .unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        notifier.notify(QStringLiteral("title"), QStringLiteral("body"));
        QTest::qWait(50); // nothing to wait for: the call must simply not throw or block
    }
};

HALVERN_TEST(DesktopNotifierTest)
#include "DesktopNotifierTest.moc"
