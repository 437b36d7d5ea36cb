/*
 * Drives the real application on a test X desktop and checks that its file and folder choices go
 * through the desktop portal. Each test slot writes what is to be picked under the home folder,
 * starts a PortalFake on the session bus that holds those paths as file URIs, clicks through to
 * the picker and waits for the result in the window. The slots share one running application: the
 * first starts it, the second carries on in the same window, and cleanupTestCase stops it, so
 * their order matters.
 */
#include "AppPaths.h"
#include "PortalFake.h"
#include "RealWindow.h"
#include "TestRegistry.h"

#include "platform/desktop/DialogTheme.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace halvern;
using namespace halvern::test;

namespace {

const QString mainWindow = QStringLiteral("mainWindow");

} // namespace

// On a session whose desktop portal offers its file chooser, the pickers are the portal's
// dialog: the stand-in portal of the test answers the attach picker with two files and the
// composer shows both, and the project folder picker with a folder the chat then takes.
class PortalPickerRealWindowTest : public QObject {
    Q_OBJECT

    XDesktop m_desktop;
    QTemporaryDir m_probeDir;
    // Declared after the desktop and the probe folder, so it is destroyed before them.
    RunningApp m_app;

    // Logs the windows and items the application reports, with texts cut to 40 characters. It is
    // called just before a QFAIL, which leaves the slot at once.
    void dumpItems()
    {
        for (const QJsonValue &window : m_app.windows())
            qInfo("window %s", QJsonDocument(window.toObject()).toJson(QJsonDocument::Compact).constData());
        for (const ProbeItem &item : m_app.items())
            qInfo("%s %s '%s'", qPrintable(item.window), qPrintable(item.type), qPrintable(item.name + u'|' + item.text.left(40)));
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips both test slots, so a machine without the theme or the bus
        // reports a skip and not a failure.
        if (!installedPlatformThemes().contains(QStringLiteral("xdgdesktopportal")))
            QSKIP("Qt's portal theme (qt6-xdgdesktopportal-platformtheme) is not installed");
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("no session bus of the test's own (run under dbus-run-session)");
        const QString failure = m_desktop.start(1280, 860);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
    void cleanupTestCase() { m_app.stop(); }

    void attachesBothFilesThePortalChose()
    {
        const QStringList names{QStringLiteral("first notes.txt"), QStringLiteral("second.txt")};
        // Away from the home folder, where any dialog of the app's own would list them.
        const QString folder = QDir::home().filePath(QStringLiteral("picked"));
        QVERIFY(QDir().mkpath(folder));
        QStringList uris;
        // Each pass ends with the QFile going out of scope, which closes it, so the text is on
        // disk before the portal offers the files.
        for (const QString &name : names) {
            QFile file(QDir(folder).filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("some text\n");
            uris << QUrl::fromLocalFile(file.fileName()).toString();
        }
        PortalFake portal(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), uris);
        QVERIFY2(portal.start(), "the portal's name is taken on the test's bus");

        const QString failure = m_app.start(applicationPath(), m_desktop.display(), {},
                                            m_probeDir.filePath(QStringLiteral("portal-probe")));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // The welcome is optional: if it does not appear within the 4000 ms limit, the test goes
        // straight on.
        if (m_app.waitForName(QStringLiteral("welcomeSkip"), {}, 4000))
            QVERIFY(clickNamed(m_app, m_desktop, QStringLiteral("welcomeSkip"), mainWindow));
        if (!clickNamed(m_app, m_desktop, QStringLiteral("attachMenu"), mainWindow)) {
            dumpItems();
            QFAIL("no attach menu");
        }
        // Matched by type and exact text together, so another item that merely reads "File" is
        // passed over.
        const auto fileItem = m_app.waitFor([&]() -> std::optional<ProbeItem> {
            for (const ProbeItem &item : m_app.items())
                if (item.type.contains(QLatin1String("MenuItem")) && item.text == u"File")
                    return item;
            return std::nullopt;
        });
        QVERIFY2(fileItem, "the attach menu has no File item");
        m_desktop.click(fileItem->centre());
        for (const QString &name : names) {
            if (!m_app.waitFor([&] { return m_app.findText(name, mainWindow); })) {
                dumpItems();
                QFAIL(qPrintable(name + QStringLiteral(" was not attached")));
            }
        }
        // Two files from a single call: both came from one multiple selection, not from a dialog
        // opened twice.
        QCOMPARE(portal.openCalls(), 1);
        QVERIFY(portal.lastAskedMultiple());
        QVERIFY(!portal.lastAskedDirectory());
        QVERIFY(!m_app.find(QStringLiteral("fileChooserDialog")));
    }

    void takesTheProjectFolderThePortalChose()
    {
        // Qt Test runs the slots in the order they are declared, and this one never starts the
        // application itself.
        if (!m_app.isRunning())
            QSKIP("the app did not start in the row before");
        const QString folder = QDir::home().filePath(QStringLiteral("portal project"));
        QVERIFY(QDir().mkpath(folder));
        PortalFake portal(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), {QUrl::fromLocalFile(folder).toString()});
        QVERIFY2(portal.start(), "the portal's name is taken on the test's bus");
        QVERIFY(clickNamed(m_app, m_desktop, QStringLiteral("mode_code"), mainWindow));
        QVERIFY(clickNamed(m_app, m_desktop, QStringLiteral("workspacePicker"), mainWindow));
        QVERIFY(clickNamed(m_app, m_desktop, QStringLiteral("workspaceChoose")));
        // Waits for the text as well as the item, since the name may show something else before
        // the choice arrives. For a folder ending in "/portal project" the expected text is its
        // last part, "portal project".
        const auto chosen = m_app.waitFor([&]() -> std::optional<ProbeItem> {
            const auto name = m_app.find(QStringLiteral("workspaceName"), mainWindow);
            return name && name->text == u"portal project" ? name : std::nullopt;
        });
        if (!chosen) {
            dumpItems();
            QFAIL("the chat did not take the folder the portal chose");
        }
        QCOMPARE(portal.openCalls(), 1);
        QVERIFY(portal.lastAskedDirectory());
        QVERIFY(!m_app.find(QStringLiteral("fileChooserDialog")));
    }
};

HALVERN_TEST(PortalPickerRealWindowTest)
#include "PortalPickerRealWindowTest.moc"
