/*
 * Checks the icon table against the source tree and the resources, then the theme, the
 * translations and the loading of QML components. The two icon walks complement each other: one
 * shows that the names found in the sources have a table entry, the other that the table's entries
 * have a file. Icon table, theme and user defaults are reached through shared accessors, so a
 * change made in one test can reach the next.
 */
#include "QmlLoad.h"
#include "SourcePaths.h"
#include "TestRegistry.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/log/LogCapture.h"
#include "ui/IconTable.h"
#include "ui/Theme.h"
#include "ui/Tr.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace halvern;

class UiTest : public QObject {
    Q_OBJECT
private slots:
    void everySymbolInTheSourcesIsInTheIconTable()
    {
        // Symbols are written as `symbol: "name"` / `systemImage: "name"` in QML and
        // SYMBOL("name") in C++; every one must have an icon.
        const QRegularExpression pattern(
            QString::fromLatin1("(?:\\bsymbol|\\bsystemImage)\\s*:\\s*\"([a-z0-9.]+)\"|SYMBOL\\(\"([a-z0-9.]+)\"\\)"));
        QStringList missing;
        int found = 0;
        QDirIterator it(halvern::test::sourceRoot() + QStringLiteral("/src"), {"*.qml", "*.cpp", "*.h"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            for (auto match = pattern.globalMatch(text); match.hasNext();) {
                const auto m = match.next();
                // The alternatives capture into different groups, and the one that did not match
                // is empty: symbol: "checkmark" fills group 1, the C++ macro form fills group 2.
                const QString symbol = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
                if (symbol == "name")
                    continue; // the macro's own definition
                ++found;
                if (!IconTable::shared().contains(symbol))
                    missing << symbol + " (" + it.fileName() + ")";
            }
        }
        // Without this, a wrong source root or a pattern that matches nothing would pass with an
        // empty missing list.
        QVERIFY(found > 0);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
    }

    void everyTableEntryHasItsSvg()
    {
        for (const QString &symbol : IconTable::shared().symbols())
            QVERIFY2(QFile::exists(IconTable::shared().resourcePath(symbol)), qPrintable(symbol));
        QVERIFY(QFile::exists(":/icons/tabler/LICENSE"));
    }

    void unknownSymbolFallsBackAndLogsOnce()
    {
        // The capture has to exist before the first lookup, as that is the one that logs.
        LogCapture log;
        const QString fallback = IconTable::shared().resourcePath(IconTable::fallbackSymbol());
        QCOMPARE(IconTable::shared().resourcePath("no.such.symbol"), fallback);
        // The second lookup gives the same fallback but must add no message, so the log below
        // holds one entry, not two.
        QCOMPARE(IconTable::shared().resourcePath("no.such.symbol"), fallback);
        QCOMPARE(log.messages("HalvernAI.models"), QStringList{"Unknown icon symbol: no.such.symbol"});
    }

    void tintReplacesCurrentColor()
    {
        // The colour takes the place of the currentColor keyword in the SVG text, so none may be
        // left over.
        const QByteArray svg = IconTable::shared().tintedSvg("checkmark", "#ff0000");
        QVERIFY(svg.contains("#ff0000"));
        QVERIFY(!svg.contains("currentColor"));
    }

    void themeFollowsAppearance()
    {
        auto &theme = Theme::shared();
        QSignalSpy spy(&theme, &Theme::appearanceChanged);
        const bool wasDark = theme.dark();
        theme.setDark(!wasDark);
        // Setting the value it already has must not signal, hence a count of 1 after two calls.
        theme.setDark(!wasDark);
        QCOMPARE(spy.count(), 1);
        QVERIFY(theme.text() != theme.background());
        QCOMPARE(Theme::brandColor("BrandGold"), theme.brandGold());
        QVERIFY(!Theme::brandColor("NoSuchColour").isValid());
        // The theme is shared, so the earlier appearance is put back for the tests that follow.
        theme.setDark(wasDark);
    }

    void trRevisionGrowsWithTheLanguage()
    {
        auto *tr = Tr::create(nullptr, nullptr);
        QSignalSpy spy(tr, &Tr::revisionChanged);
        UserDefaults::standard().setString("app_language", "de");
        // The count is read with no event loop in between, so the signal has to arrive during
        // setString itself.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(tr->t("keychain.error.format"), QString("Schlüsselbundfehler (Status %d)"));
        // The argument replaces the %d placeholder that t() leaves in the text.
        QCOMPARE(tr->format("keychain.error.format", {5}), QString("Schlüsselbundfehler (Status 5)"));
        QCOMPARE(tr->languageCode(), QString("de"));
    }

    void componentsLoadWithoutWarnings_data()
    {
        QTest::addColumn<QString>("component");
        for (const char *name : {"HeroFlame", "HeroBackground", "SettingsIconTile", "InfoPopoverButton",
                                 "InfoPopoverContent", "UiPreview"})
            QTest::newRow(name) << QStringLiteral("Halvern.Ui/%1").arg(name);
    }
    void componentsLoadWithoutWarnings()
    {
        QFETCH(QString, component);
        const QStringList warnings = test::loadQmlAndCollectWarnings(component);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }
};

HALVERN_TEST(UiTest)
#include "UiTest.moc"
