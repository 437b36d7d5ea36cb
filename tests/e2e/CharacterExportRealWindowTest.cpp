#include "AppPaths.h"
#include "RealWindow.h"
#include "ServiceDesktop.h"
#include "TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace halvern;
using namespace halvern::test;

namespace {
const QString mainWindow = QStringLiteral("mainWindow");
} // namespace

// A character of the library exported through the app's own save chooser in the real window,
// signed in as the service's demo user: the proposed name stays while the user moves to
// another folder, and saving over a file that is there asks first, Cancel before Replace.
// HALVERN_TEST_LOOK ("dark", "scale2") shows the same road in another look for review.
class CharacterExportRealWindowTest : public QObject {
    Q_OBJECT

    ServiceDesktop m_service;
    std::unique_ptr<RunningApp> m_app;
    QString m_shots = screenshotDirectory();
    QString m_look = qEnvironmentVariable("HALVERN_TEST_LOOK");

    bool clickName(const QString &name) { return clickNamed(*m_app, m_service.desktop, name); }
    void shoot(const QString &name)
    {
        QDir().mkpath(m_shots);
        const QString file = m_shots + u'/' + name + (m_look.isEmpty() ? QString() : u'-' + m_look) + QStringLiteral(".png");
        QVERIFY2(m_app->grab(mainWindow, file), qPrintable(file));
        qInfo("screenshot: %s", qPrintable(file));
    }
    QString pathField() const
    {
        const auto field = m_app->find(QStringLiteral("fileChooserPath"));
        return field ? field->text : QString();
    }
    // The chooser's row of `name` in its list, once it shows.
    std::optional<ProbeItem> chooserRow(const QString &name) const
    {
        return m_app->waitFor([&]() -> std::optional<ProbeItem> {
            const auto list = m_app->find(QStringLiteral("fileChooserList"));
            for (const ProbeItem &item : m_app->items())
                if (list && item.text == name && list->rect.contains(item.centre()))
                    return item;
            return std::nullopt;
        });
    }
    QByteArray contents(const QString &path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        // At scale 2 the window takes twice the pixels.
        const int scale = m_look == u"scale2" ? 2 : 1;
        const QString failure = m_service.start(1280 * scale, 900 * scale);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        m_service.fake->seedDemoWorld();
    }
    void cleanupTestCase()
    {
        if (m_app)
            m_app->stop();
    }

    void exportKeepsTheNameAndAsksBeforeReplacing()
    {
        const QString home = m_service.folder.filePath(QStringLiteral("export"));
        QDir().mkpath(home + QStringLiteral("/exports"));
        QStringList environment = privateHome(home) + m_service.serviceEnvironment();
        if (m_look == u"dark")
            QVERIFY(useDarkPalette(home + QStringLiteral("/config"), environment));
        if (m_look == u"scale2") {
            environment << QStringLiteral("QT_SCALE_FACTOR=2");
            m_service.desktop.setScale(2);
        }
        m_app = std::make_unique<RunningApp>();
        QVERIFY(m_app->start(applicationPath(), m_service.desktop.display(), environment,
                             m_service.folder.filePath(QStringLiteral("export-probe")))
                    .isEmpty());
        // The keychain of the test's session may still hold the demo user's session of an
        // earlier launch: then the app opens signed in.
        const auto gate = m_app->waitFor([&]() -> std::optional<ProbeItem> {
            if (const auto button = m_app->find(QStringLiteral("accountSignInButton")))
                return button;
            return m_app->find(QStringLiteral("newChatButton"), mainWindow);
        });
        QVERIFY2(gate, "neither the welcome gate nor the main window showed");
        if (gate->name == u"accountSignInButton") {
            QVERIFY(clickName(QStringLiteral("accountSignInButton")));
            QVERIFY(fillNamed(*m_app, m_service.desktop, QStringLiteral("usernameField"), QStringLiteral("demo")));
            QVERIFY(fillNamed(*m_app, m_service.desktop, QStringLiteral("passwordField"), QStringLiteral("demo-password")));
            m_service.desktop.key(QStringLiteral("Return"));
        }
        QVERIFY2(m_app->waitForName(QStringLiteral("newChatButton"), mainWindow, 30000), qPrintable(m_app->output()));
        QVERIFY(clickName(QStringLiteral("mode_roleplay")));
        QVERIFY(clickName(QStringLiteral("roleplayLibraryRow")));
        // The library's row that holds the name Mira.
        const auto mira = m_app->waitFor([&]() -> std::optional<ProbeItem> {
            const QList<ProbeItem> items = m_app->items();
            for (const ProbeItem &label : items)
                if (label.text == u"Mira")
                    for (const ProbeItem &row : items)
                        if (row.name.startsWith(QStringLiteral("libraryRow_")) && row.rect.contains(label.centre()))
                            return row;
            return std::nullopt;
        });
        if (!mira) {
            for (const ProbeItem &item : m_app->items())
                qInfo("%s %s '%s'", qPrintable(item.window), qPrintable(item.type), qPrintable(item.name + u'|' + item.text.left(40)));
            QFAIL("the library does not list Mira");
        }
        m_service.desktop.contextClick(mira->centre());
        const auto exportItem = m_app->waitFor([&]() -> std::optional<ProbeItem> {
            for (const ProbeItem &item : m_app->items())
                if (item.type.contains(QLatin1String("MenuItem")) && item.text == u"Export")
                    return item;
            return std::nullopt;
        });
        QVERIFY2(exportItem, "the row's menu has no Export");
        m_service.desktop.click(exportItem->centre());
        QVERIFY2(m_app->waitForName(QStringLiteral("fileChooserList")), "the app's save chooser did not open");

        // The proposed name in the documents folder; Up and a click on another folder keep it,
        // and Save goes into the folder clicked.
        QTRY_VERIFY_WITH_TIMEOUT(pathField().startsWith(home + QStringLiteral("/Documents/")), scaledTimeout(5000));
        const QString name = pathField().section(u'/', -1);
        QVERIFY2(name.endsWith(QStringLiteral(".json")), qPrintable(name));
        QFile existing(home + QStringLiteral("/exports/") + name);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("the older card\n");
        existing.close();
        QVERIFY(clickName(QStringLiteral("fileChooserUp")));
        QTRY_COMPARE_WITH_TIMEOUT(pathField(), home + u'/' + name, scaledTimeout(5000));
        const auto exports = chooserRow(QStringLiteral("exports"));
        QVERIFY2(exports, "the home folder's row of exports does not show");
        m_service.desktop.click(exports->centre());
        shoot(QStringLiteral("export-folder-clicked"));
        QCOMPARE(pathField(), home + u'/' + name);
        QVERIFY(clickName(QStringLiteral("fileChooserOpen")));
        QTRY_COMPARE_WITH_TIMEOUT(pathField(), home + QStringLiteral("/exports/") + name, scaledTimeout(5000));
        QVERIFY(chooserRow(name));

        // Save over the file there asks first: Cancel comes first and keeps the chooser open.
        QVERIFY(clickName(QStringLiteral("fileChooserOpen")));
        const auto cancel = m_app->waitForEnabled(QStringLiteral("fileChooserReplaceCancel"));
        const auto replace = m_app->waitForEnabled(QStringLiteral("fileChooserReplaceAction"));
        QVERIFY2(cancel && replace, "saving over a file asked nothing");
        QVERIFY(cancel->rect.right() < replace->rect.left());
        shoot(QStringLiteral("export-replace-question"));
        m_service.desktop.click(cancel->centre());
        QVERIFY(m_app->waitUntilGone(QStringLiteral("fileChooserReplaceAction")));
        QVERIFY(m_app->find(QStringLiteral("fileChooserList")));
        QCOMPARE(contents(existing.fileName()), QByteArray("the older card\n"));

        // Asked again, Return takes Replace, the default.
        QVERIFY(clickName(QStringLiteral("fileChooserOpen")));
        QVERIFY(m_app->waitForEnabled(QStringLiteral("fileChooserReplaceAction")));
        m_service.desktop.key(QStringLiteral("Return"));
        QVERIFY2(m_app->waitUntilGone(QStringLiteral("fileChooserList")), "the chooser stayed open after Replace");
        QTRY_VERIFY_WITH_TIMEOUT(contents(existing.fileName()).contains("Mira"), scaledTimeout(5000));
        QVERIFY(!m_app->find(QStringLiteral("libraryErrorAlert")));
    }
};

HALVERN_TEST(CharacterExportRealWindowTest)
#include "CharacterExportRealWindowTest.moc"
