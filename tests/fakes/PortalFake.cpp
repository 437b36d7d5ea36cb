/*
 * Answers file chooser calls on a D-Bus bus with a fixed list of URIs. A call returns a request
 * path at once, and a Response signal on that path follows 300 ms later. The chooser object lives
 * on the fake's own thread and leaves what it was asked in atomics and a locked title for the test
 * to read.
 */
#include "PortalFake.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QMutex>
#include <QTimer>
#include <QUuid>
#include <QVariantMap>

namespace halvern::test {

namespace {
// The title is written on the portal's thread and read on the test's. Both variables are shared by
// all fakes in the process.
QMutex titleLock;
QString lastTitleSeen;
} // namespace

class PortalFileChooser : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
    Q_PROPERTY(uint version READ version)

public:
    explicit PortalFileChooser(PortalFake &fake) : m_fake(fake) {}
    uint version() const { return 3; }

public slots:
    QDBusObjectPath OpenFile(const QString &, const QString &title, const QVariantMap &options)
    {
        ++m_fake.m_openCalls;
        m_fake.m_multiple = options.value(QStringLiteral("multiple")).toBool();
        m_fake.m_directory = options.value(QStringLiteral("directory")).toBool();
        {
            QMutexLocker locker(&titleLock);
            lastTitleSeen = title;
        }
        // A fresh path per call keeps answers apart. Id128 omits braces and dashes, which D-Bus
        // object paths do not allow.
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/fake/")
                             + QUuid::createUuid().toString(QUuid::Id128);
        // The client listens on the request's path once it has the reply; a person choosing
        // takes longer than that.
        const QDBusConnection bus = connection();
        // Copied with the connection for the timer, since QDBusContext knows its connection only
        // during the call.
        const QStringList uris = m_fake.m_uris;
        QTimer::singleShot(300, this, [bus, path, uris] {
            QDBusMessage response = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                               QStringLiteral("Response"));
            // In the portal interface code 0 means success, and it must be sent as an unsigned
            // integer.
            response << uint(0) << QVariantMap{{QStringLiteral("uris"), uris}};
            QDBusConnection(bus).send(response);
        });
        return QDBusObjectPath(path);
    }

private:
    PortalFake &m_fake;
};

PortalFake::PortalFake(QString address, QStringList uris)
    : m_address(std::move(address)), m_uris(std::move(uris)),
      m_connectionName(QStringLiteral("portal-fake-") + QUuid::createUuid().toString(QUuid::Id128))
{
}

PortalFake::~PortalFake()
{
    // The name is given up first, then the connection, and only then does the thread end.
    if (m_chooser)
        QDBusConnection(m_connectionName).unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    QDBusConnection::disconnectFromBus(m_connectionName);
    m_thread.quit();
    m_thread.wait();
}

bool PortalFake::start()
{
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, m_connectionName);
    if (!bus.isConnected())
        return false;
    m_chooser = std::make_unique<PortalFileChooser>(*this);
    m_thread.start();
    // Moved before it is registered, so calls are delivered on the new thread.
    m_chooser->moveToThread(&m_thread);
    // Destroyed on its own thread's end, not on the test's.
    QObject::connect(&m_thread, &QThread::finished, m_chooser.get(), [this] { m_chooser.reset(); }, Qt::DirectConnection);
    // The object comes before the name, so a client that sees the name finds the chooser.
    return bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), m_chooser.get(),
                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
        && bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

QString PortalFake::lastTitle() const
{
    QMutexLocker locker(&titleLock);
    return lastTitleSeen;
}

} // namespace halvern::test

#include "PortalFake.moc"
