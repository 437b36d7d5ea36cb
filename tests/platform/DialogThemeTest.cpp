#include "PrivateBus.h"
#include "ScopedVariable.h"
#include "TestRegistry.h"

#include "PortalFake.h"
#include "platform/desktop/DialogTheme.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <future>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace halvern;
using namespace halvern::test;

namespace {

// A session bus that takes connections and never says a word: a listening socket nobody
// accepts on (the system completes the connection, the handshake gets no reply).
class SilentBus {
public:
    explicit SilentBus(const QString &path) : m_path(path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        qstrncpy(address.sun_path, name.constData(), sizeof address.sun_path);
        m_listening = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
                      && ::listen(m_fd, 16) == 0;
    }
    ~SilentBus()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        QFile::remove(m_path);
    }
    bool listening() const { return m_listening; }
    QString address() const { return QStringLiteral("unix:path=") + m_path; }

private:
    QString m_path;
    int m_fd = -1;
    bool m_listening = false;
};


} // namespace

// The desktop's own file dialog is used wherever the desktop offers one: the portal's when it
// runs and the user chose no theme, GTK's where Qt takes it by itself.
class DialogThemeTest : public QObject {
    Q_OBJECT

    PrivateBus m_bus;
    QString m_address;

private slots:
    void initTestCase()
    {
        if (!m_bus.start())
            QSKIP("dbus-daemon is not installed");
        m_address = m_bus.address();
    }
    void choice_data()
    {
        QTest::addColumn<QString>("userTheme");
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<bool>("portal");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("themeToSet");
        QTest::addColumn<bool>("platformDialogs");
        const QStringList both{"xdgdesktopportal", "gtk3", "qt6ct"};
        const QStringList gtkOnly{"gtk3", "qt6ct"};
        QTest::newRow("portal running") << "" << "" << true << both << "xdgdesktopportal" << true;
        QTest::newRow("portal on GNOME") << "" << "GNOME" << true << both << "xdgdesktopportal" << true;
        QTest::newRow("portal without its theme, GNOME") << "" << "ubuntu:GNOME" << true << gtkOnly << "" << true;
        QTest::newRow("portal without its theme, no desktop") << "" << "" << true << gtkOnly << "" << false;
        QTest::newRow("no portal, XFCE") << "" << "XFCE" << false << both << "" << true;
        QTest::newRow("no portal, openbox") << "" << "openbox" << false << both << "" << false;
        QTest::newRow("no portal, GNOME without GTK theme") << "" << "GNOME" << false << QStringList{"xdgdesktopportal"} << "" << false;
        QTest::newRow("user's qt6ct kept") << "qt6ct" << "GNOME" << true << both << "" << false;
        QTest::newRow("user's gtk3 kept") << "gtk3" << "" << true << both << "" << true;
        QTest::newRow("user's portal theme") << "flatpak" << "" << false << both << "" << true;
        QTest::newRow("user's theme not installed") << "nosuch" << "GNOME" << true << both << "" << false;
    }
    void choice()
    {
        QFETCH(QString, userTheme);
        QFETCH(QString, desktop);
        QFETCH(bool, portal);
        QFETCH(QStringList, installed);
        QFETCH(QString, themeToSet);
        QFETCH(bool, platformDialogs);
        const DialogThemeChoice choice = chooseDialogTheme({userTheme, desktop, portal, installed});
        QCOMPARE(choice.themeToSet, themeToSet);
        QCOMPARE(choice.platformFileDialogs, platformDialogs);
    }

    // The portal counts only while it runs and implements the file chooser; the question is
    // answered at once either way. (A busy machine gets more time here than a launch gives.)
    void portalAskedOnTheBus()
    {
        const std::chrono::seconds patient(10);
        QVERIFY(!portalOffersFileChooser(m_address, patient));
        QVERIFY(!portalOffersFileChooser(QStringLiteral("unix:path=/nonexistent/bus"), patient));
        PortalFake portal(m_address, {QStringLiteral("file:///tmp/a.txt")});
        QVERIFY(portal.start());
        QVERIFY(portalOffersFileChooser(m_address, patient));
        QCOMPARE(portal.openCalls(), 0);
    }

    // A bus that takes the connection and then says nothing: wherever the probe finds it, the
    // answer is "no portal" within a fraction of a second, not after the bus library's own
    // timeouts. The probe runs on a thread of its own so that a hang fails the test, not the run.
    void silentBusDoesNotHoldTheProbe_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("given address") << "argument";
        QTest::newRow("session bus variable") << "variable";
        QTest::newRow("runtime folder's bus") << "runtime";
    }
    void silentBusDoesNotHoldTheProbe()
    {
        QFETCH(QString, where);
        QTemporaryDir runtime;
        SilentBus bus(runtime.filePath(QStringLiteral("bus")));
        QVERIFY(bus.listening());
        ScopedVariable sessionBus("DBUS_SESSION_BUS_ADDRESS", where == u"variable" ? bus.address() : QString());
        ScopedVariable runtimeFolder("XDG_RUNTIME_DIR", where == u"runtime" ? runtime.path() : QString());
        const QString argument = where == u"argument" ? bus.address() : QString();

        auto answer = std::make_shared<std::promise<bool>>();
        std::future<bool> offered = answer->get_future();
        QElapsedTimer took;
        took.start();
        std::thread([answer, argument] { answer->set_value(portalOffersFileChooser(argument)); }).detach();
        QVERIFY2(offered.wait_for(std::chrono::seconds(5)) == std::future_status::ready, "the probe waited on the silent bus");
        QVERIFY(!offered.get());
        qInfo("the probe ended after %lld ms", took.elapsed());
        QVERIFY2(took.elapsed() < 2000, qPrintable(QString::number(took.elapsed())));
    }

    // The plugins Qt loads themes from are read by their file names.
    void installedThemesNamed()
    {
        const QStringList themes = installedPlatformThemes();
        QVERIFY2(!themes.contains(QStringLiteral("lib")), qPrintable(themes.join(' ')));
        for (const QString &theme : themes)
            QVERIFY2(!theme.endsWith(QStringLiteral(".so")), qPrintable(theme));
    }
};

HALVERN_TEST(DialogThemeTest)
#include "DialogThemeTest.moc"
