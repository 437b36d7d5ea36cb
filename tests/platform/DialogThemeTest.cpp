#include "PrivateBus.h"
#include "TestRegistry.h"

#include "PortalFake.h"
#include "platform/desktop/DialogTheme.h"

#include <QProcess>
#include <QTest>

using namespace halvern;
using namespace halvern::test;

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
    // answered at once either way.
    void portalAskedOnTheBus()
    {
        QVERIFY(!portalOffersFileChooser(m_address));
        QVERIFY(!portalOffersFileChooser(QStringLiteral("unix:path=/nonexistent/bus")));
        PortalFake portal(m_address, {QStringLiteral("file:///tmp/a.txt")});
        QVERIFY(portal.start());
        QVERIFY(portalOffersFileChooser(m_address));
        QCOMPARE(portal.openCalls(), 0);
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
