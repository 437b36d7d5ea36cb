/*
 * Launches the application once on an X display with a temporary home directory, then works its
 * file chooser by mouse and keyboard. Results are read through a probe that lists the items on
 * screen, with their names, texts and rectangles, and helpers poll it because the app runs in its
 * own process and reacts later. The files to pick and the preferences are written before the
 * launch, and the window is then brought to a new chat in chat mode. The cases share that one
 * process, so each must hand it on with the chooser closed and chat mode selected.
 */
#include "AppPaths.h"
#include "RealWindow.h"
#include "TestRegistry.h"

#include "platform/defaults/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace halvern;
using namespace halvern::test;

namespace {

const QString mainWindow = QStringLiteral("mainWindow");

// Creates the parent folders first, since opening a QFile for writing does not make them. The
// checks short-circuit, so nothing is written unless the file opened, and a short write counts as
// a failure.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// The app's own file chooser, which every picker shows on a desktop without a dialog of its
// own, driven by real keys and clicks: a file attached from a folder reached by a typed path
// or the Up button, and a project folder chosen by typing its path.
class FilePickersRealWindowTest : public QObject {
    Q_OBJECT

    XDesktop m_desktop;
    // Members are destroyed in reverse order, so the app declared after these directories goes
    // before they are removed from disk.
    QTemporaryDir m_probeDir;
    QTemporaryDir m_home;
    RunningApp m_app;
    QString m_shots = screenshotDirectory();

    // A failed QVERIFY2 returns from this helper only: the test is marked as failed, but the
    // calling case runs on.
    void shoot(const QString &name)
    {
        QDir().mkpath(m_shots);
        const QString file = m_shots + u'/' + name + QStringLiteral(".png");
        QVERIFY2(m_app.grab(mainWindow, file), qPrintable(file));
        qInfo("screenshot: %s", qPrintable(file));
    }
    // A trailing slash in `path` is kept, which the comparisons with the chooser's path field
    // depend on.
    QString home(const QString &path) const { return m_home.path() + u'/' + path; }
    void dumpItems() const
    {
        for (const ProbeItem &item : m_app.items())
            qInfo("%s %s '%s' %.0f,%.0f %.0fx%.0f", qPrintable(item.window), qPrintable(item.type),
                  qPrintable(item.name + u'|' + item.text.left(40)), item.rect.x(), item.rect.y(), item.rect.width(),
                  item.rect.height());
    }
    // The chooser's row of `name` in its list, once it shows.
    std::optional<ProbeItem> chooserRow(const QString &name) const
    {
        // Each try reads the list and its items anew, so the returned rectangle fits the current
        // layout. Requiring the centre to lie inside the list rules out the same text shown
        // elsewhere in the app.
        return m_app.waitFor([&]() -> std::optional<ProbeItem> {
            const auto list = m_app.find(QStringLiteral("fileChooserList"));
            for (const ProbeItem &item : m_app.items())
                if (list && item.text == name && list->rect.contains(item.centre()))
                    return item;
            return std::nullopt;
        });
    }
    // Gives an empty string when the field is absent, so a comparison fails cleanly instead of
    // reading an empty optional.
    QString pathField() const
    {
        const auto field = m_app.find(QStringLiteral("fileChooserPath"));
        return field ? field->text : QString();
    }
    // The attach menu's File item opens the chooser.
    QString openAttachChooser()
    {
        // Returns an empty string on success and otherwise the step that failed, for the caller's
        // failure message.
        if (!clickNamed(m_app, m_desktop, QStringLiteral("attachMenu"), mainWindow))
            return QStringLiteral("no attach menu");
        // The type check matters as much as the text: the menu bar has a File title too, but its
        // type, MenuBarItem, does not contain "MenuItem".
        const auto fileItem = m_app.waitFor([&]() -> std::optional<ProbeItem> {
            for (const ProbeItem &item : m_app.items())
                if (item.type.contains(QLatin1String("MenuItem")) && item.text == u"File")
                    return item;
            return std::nullopt;
        });
        if (!fileItem)
            return QStringLiteral("the attach menu has no File item");
        m_desktop.click(fileItem->centre());
        return m_app.waitForName(QStringLiteral("fileChooserList")) ? QString() : QStringLiteral("the chooser did not open");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(writeFile(home(QStringLiteral("picks/one.txt")), "the first\n"));
        QVERIFY(writeFile(home(QStringLiteral("picks/two.txt")), "the second\n"));
        QVERIFY(QDir().mkpath(home(QStringLiteral("picks/deeper"))));
        // Written before the launch, so the app finds the flag when it starts.
        UserDefaults(home(QStringLiteral("config/Osterby.HalvernAI/preferences.json")))
            .setBool(QStringLiteral("welcome.skipped"), true);
        QString failure = m_desktop.start(1280, 860);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        failure = m_app.start(applicationPath(), m_desktop.display(), privateHome(m_home.path()),
                              m_probeDir.filePath(QStringLiteral("pickers-probe")));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(m_app.waitForName(QStringLiteral("newChatButton"), mainWindow));
        QVERIFY(clickNamed(m_app, m_desktop, QStringLiteral("newChatButton"), mainWindow));
        QVERIFY(clickNamed(m_app, m_desktop, QStringLiteral("mode_chat"), mainWindow));
    }
    void cleanupTestCase() { m_app.stop(); }
    // A row that failed leaves no chooser open for the next.
    void cleanup()
    {
        if (m_app.find(QStringLiteral("fileChooserList"))) {
            m_desktop.key(QStringLiteral("Escape"));
            // Escape takes effect later; without this wait the next case could take the closing
            // chooser for the one it opens.
            m_app.waitUntilGone(QStringLiteral("fileChooserList"));
        }
    }

    // A file is attached from the folder the user went to: the path field follows the list,
    // and Open takes the file clicked there.
    void attachFromAFolderGoneTo_data()
    {
        QTest::addColumn<QString>("typed"); // a path typed after Ctrl+L
        QTest::addColumn<bool>("up");       // then the Up button
        // The rows name different files, so an attachment left by the first cannot satisfy the
        // second.
        QTest::addColumn<QString>("file");
        QTest::newRow("typed path") << "~/picks" << false << "one.txt";
        QTest::newRow("Up button") << "~/picks/deeper" << true << "two.txt";
    }
    void attachFromAFolderGoneTo()
    {
        QFETCH(QString, typed);
        QFETCH(bool, up);
        QFETCH(QString, file);
        const QString failure = openAttachChooser();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // Keys are sent to the display without naming a window, so the main window must be active
        // before any are pressed.
        QVERIFY(m_app.waitUntilActive(mainWindow));
        m_desktop.key(QStringLiteral("ctrl+l"));
        m_desktop.type(typed);
        m_desktop.key(QStringLiteral("Return"));
        if (up) {
            // Up is relative to the folder shown, so it waits until the typed one is reached: from
            // picks/deeper/ one click leads to picks/, where the other row arrives directly.
            QTRY_COMPARE_WITH_TIMEOUT(pathField(), home(QStringLiteral("picks/deeper/")), scaledTimeout(5000));
            QVERIFY(clickNamed(m_app, m_desktop, QStringLiteral("fileChooserUp")));
        }
        // Both files exist only in picks, so a visible row proves that the list has moved there
        // and the path can be read once.
        const auto row = chooserRow(file);
        QVERIFY2(row, qPrintable(QStringLiteral("the chooser does not list ") + file));
        QCOMPARE(pathField(), home(QStringLiteral("picks/")));
        m_desktop.click(row->centre());
        shoot(QStringLiteral("chooser-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        QVERIFY(clickNamed(m_app, m_desktop, QStringLiteral("fileChooserOpen")));
        QVERIFY2(m_app.waitUntilGone(QStringLiteral("fileChooserList")), "the chooser stayed open");
        // Searched only once the chooser is gone, because its own row carries the same text.
        if (!m_app.waitFor([&] { return m_app.findText(file, mainWindow); })) {
            dumpItems();
            QFAIL(qPrintable(file + QStringLiteral(" was not attached")));
        }
    }

    // The project folder chooser lists folders; Open takes the folder whose path was typed,
    // with no row selected below it.
    void projectFolderFromATypedPath()
    {
        QVERIFY(clickNamed(m_app, m_desktop, QStringLiteral("mode_code"), mainWindow));
        QVERIFY(clickNamed(m_app, m_desktop, QStringLiteral("workspacePicker"), mainWindow));
        QVERIFY(clickNamed(m_app, m_desktop, QStringLiteral("workspaceChoose")));
        if (!m_app.waitForName(QStringLiteral("fileChooserList"))) {
            dumpItems();
            QFAIL("the app's chooser did not open for the project folder");
        }
        QVERIFY(m_app.waitUntilActive(mainWindow));
        // The picks folder lies directly in the home directory, so its row shows that the list is
        // filled before the typing starts.
        QVERIFY(chooserRow(QStringLiteral("picks")));
        m_desktop.key(QStringLiteral("ctrl+l"));
        // No Return follows, unlike in the attach case: the Open button itself has to act on the
        // typed text.
        m_desktop.type(QStringLiteral("~/picks/deeper"));
        shoot(QStringLiteral("chooser-folder-typed"));
        QVERIFY(clickNamed(m_app, m_desktop, QStringLiteral("fileChooserOpen")));
        QVERIFY2(m_app.waitUntilGone(QStringLiteral("fileChooserList")), "Open on the typed folder did nothing");
        // The name shown is the last part of the path, so "deeper" tells the typed folder from its
        // parent, picks.
        const auto chosen = m_app.waitFor([&]() -> std::optional<ProbeItem> {
            const auto name = m_app.find(QStringLiteral("workspaceName"), mainWindow);
            return name && name->text == u"deeper" ? name : std::nullopt;
        });
        QVERIFY2(chosen, "the chat did not take the typed folder");
        // Restores the mode that initTestCase selected, as the app keeps running after this case.
        QVERIFY(clickNamed(m_app, m_desktop, QStringLiteral("mode_chat"), mainWindow));
    }
};

HALVERN_TEST(FilePickersRealWindowTest)
#include "FilePickersRealWindowTest.moc"
