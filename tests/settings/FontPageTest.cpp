/*
 * Checks how installed font names become a sorted, searchable list, how the rows change as that
 * list is filtered, and how the stored family and size turn into what the page shows. The index
 * cleans and orders the names, the rows put a system entry ahead of them, and the model joins both
 * with the preferences: choices are written there, and changes made there come back as signals.
 * Except in the last test, the family list is a fixed one, so the expected rows do not depend on
 * the fonts of the machine.
 */
#include "TestRegistry.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"
#include "settings/pages/FontFamilies.h"
#include "settings/pages/FontSettingsModel.h"

#include <QAbstractItemModelTester>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

using namespace halvern;

namespace {

// Out of order on purpose, with a name that starts with a dot, two that differ in case and number,
// and one with an accent, so that each list rule has something to act on.
const QStringList kInstalled{"Noto Sans", ".SF Hidden", "font 10", "Font 9", "arial", "Éclair", "DejaVu Serif"};

// Includes row 0, the system row, whose family is the empty string. A result holding one empty
// string therefore means that the system row is checked, while an empty list means that no row is.
QStringList checkedFamilies(FontFamilyRows &rows)
{
    QStringList checked;
    for (int row = 0; row < rows.count(); ++row) {
        if (rows.data(rows.index(row), FontFamilyRows::IsCheckedRole).toBool())
            checked << rows.familyAt(row);
    }
    return checked;
}

QStringList listedFamilies(FontFamilyRows &rows)
{
    // Starts at row 1 to leave out the system row, so the result can be compared directly with a
    // family list.
    QStringList families;
    for (int row = 1; row < rows.count(); ++row)
        families << rows.familyAt(row);
    return families;
}

} // namespace

class FontPageTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Declared after the temporary directory, so it is destroyed first, while the folder of its
    // file still exists.
    std::unique_ptr<UserDefaults> m_defaults;
    FontFamilyIndex m_index = FontFamilyIndex::fromPlatformNames(kInstalled);

private slots:
    void init()
    {
        // The counter lives across calls and gives each test function and data row its own file,
        // defaults1.json, then defaults2.json and so on. No row can read keys stored by an earlier
        // one.
        static int run = 0;
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("defaults%1.json").arg(++run)));
    }

    // Hidden families go; digit runs compare by value and letter case does not count.
    void familyListDropsHiddenAndSortsNaturally()
    {
        // Compared as text, "font 10" would come before "Font 9", since 1 sorts before 9. The
        // accented name sorts as if it began with a plain E, between D and F.
        QCOMPARE(m_index.families(),
                 (QStringList{"arial", "DejaVu Serif", "Éclair", "Font 9", "font 10", "Noto Sans"}));
    }

    void filterFindsFamilies_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        const QStringList all = m_index.families();
        QTest::newRow("empty") << "" << all;
        // Blanks are trimmed first, so this is the same as an empty query, which keeps the whole
        // list.
        QTest::newRow("only spaces") << "   " << all;
        QTest::newRow("spaces and tabs around") << "\t noto \t" << QStringList{"Noto Sans"};
        QTest::newRow("upper case") << "NOTO" << QStringList{"Noto Sans"};
        QTest::newRow("lower case") << "dejavu" << QStringList{"DejaVu Serif"};
        // Accents are ignored in the family name as well as in the query, so plain letters find
        // the accented name.
        QTest::newRow("without accent") << "eclair" << QStringList{"Éclair"};
        QTest::newRow("accent and case") << "ÉCLAIR" << QStringList{"Éclair"};
        // The query may match anywhere in the name, across the space too: "nt 1" is inside "font
        // 10" but not inside "Font 9".
        QTest::newRow("inner text") << "nt 1" << QStringList{"font 10"};
        QTest::newRow("several, in list order") << "font" << QStringList{"Font 9", "font 10"};
        QTest::newRow("no match") << "zzz" << QStringList{};
        // Only spaces and tabs are trimmed. The line break stays in the query, and no family name
        // contains one.
        QTest::newRow("line break is not trimmed") << "\nnoto" << QStringList{};
    }
    void filterFindsFamilies()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        QCOMPARE(m_index.filtered(query), expected);
    }

    // A keystroke moves only the rows that come and go, so the list keeps its other delegates;
    // the rows always end equal to the new list, and only a changed order resets.
    void familyRowsChangeByRuns_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<bool>("resets");
        const QStringList all{"a", "b", "c", "d", "e", "f"};
        // Three separate runs go here: a, then c and d, then f. Rows b and e stay in place.
        QTest::newRow("narrowed to inner runs") << all << QStringList{"b", "e"} << false;
        QTest::newRow("narrowed to nothing") << all << QStringList{} << false;
        QTest::newRow("widened from nothing") << QStringList{} << all << false;
        QTest::newRow("widened around kept rows") << QStringList{"b", "e"} << all << false;
        // Only c is in both lists, so its order cannot change, and the rows around it can be
        // removed and inserted without a reset.
        QTest::newRow("some gone, some new") << QStringList{"a", "c", "e"} << QStringList{"b", "c", "d", "f"} << false;
        QTest::newRow("same rows in another order") << QStringList{"a", "b"} << QStringList{"b", "a"} << true;
        // Both a and c are kept but swap their order. Removing and inserting rows around them
        // cannot produce that, so the model resets.
        QTest::newRow("a kept row moves") << QStringList{"a", "b", "c"} << QStringList{"c", "x", "a"} << true;
    }
    void familyRowsChangeByRuns()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(bool, resets);
        FontFamilyRows rows;
        rows.setFamilies(before);
        // The check belongs to the family name, not to a row, and may be set while that name is
        // not listed. In the row that widens from nothing, c appears later and must then be
        // checked.
        rows.setChecked(QStringLiteral("c"));
        QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
        QSignalSpy counted(&rows, &FontFamilyRows::countChanged);
        // The tester listens to the model's signals and fails the test if the announced inserts
        // and removals do not fit the actual rows. It and the spies are attached after the first
        // fill, so they see only the change under test.
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        rows.setFamilies(after);
        QCOMPARE(listedFamilies(rows), after);
        QCOMPARE(reset.size(), resets ? 1 : 0);
        // The count is announced once for the whole change, however many runs it took, and not at
        // all when the size is the same: from 3 to 4 rows gives one signal, two swapped rows give
        // none.
        QCOMPARE(counted.size(), before.size() == after.size() ? 0 : 1);
        QCOMPARE(checkedFamilies(rows), after.contains("c") ? QStringList{"c"} : QStringList{});
    }

    void defaultsCheckTheSystemRowWithoutReset()
    {
        FontSettingsModel model(*m_defaults, m_index);
        QCOMPARE(model.family(), QString());
        QCOMPARE(model.size(), 14.0);
        QCOMPARE(model.sizeLabel(), QStringLiteral("14 pt"));
        QVERIFY(!model.showsReset());
        // One checked row with an empty family name, which is the system row.
        QCOMPARE(checkedFamilies(*model.rows()), QStringList{QString()});
        QCOMPARE(model.rows()->data(model.rows()->index(0), FontFamilyRows::TitleRole).toString(),
                 localized("settings.font.system"));
        // Six visible families plus the system row make seven.
        QCOMPARE(model.rows()->count(), int(m_index.families().size()) + 1);
        // Nothing is written until the user does something.
        QVERIFY(!m_defaults->contains(FontSettingsModel::familyKey));
        QVERIFY(!m_defaults->contains(FontSettingsModel::sizeKey));
    }

    // What was stored (possibly elsewhere, possibly wrong) shows as the page reads it.
    void storedValuesRead_data()
    {
        QTest::addColumn<QVariant>("family");
        QTest::addColumn<QVariant>("size");
        QTest::addColumn<QString>("label");
        QTest::addColumn<double>("effective");
        QTest::addColumn<bool>("reset");
        QTest::addColumn<QStringList>("checked");
        QTest::newRow("installed family") << QVariant("Noto Sans") << QVariant() << "14 pt" << 14.0 << true
                                          << QStringList{"Noto Sans"};
        // A missing family is still the user's choice: reset is offered and the system row is not
        // checked in its place, so no row has a checkmark.
        QTest::newRow("family no longer installed") << QVariant("Gone Grotesk") << QVariant() << "14 pt" << 14.0 << true
                                                    << QStringList{};
        // The label shows the stored number while the effective size is limited: 25 is drawn at
        // 20, and in the next row 9 is drawn at 12.
        QTest::newRow("size above the range") << QVariant() << QVariant(25.0) << "25 pt" << 20.0 << true
                                              << QStringList{QString()};
        QTest::newRow("size below the range") << QVariant() << QVariant(qint64(9)) << "9 pt" << 12.0 << true
                                              << QStringList{QString()};
        // The label drops the fraction instead of rounding, so 14.6 reads 14 pt, yet the text is
        // drawn at 14.6.
        QTest::newRow("fractional size") << QVariant() << QVariant(14.6) << "14 pt" << 14.6 << true
                                         << QStringList{QString()};
        QTest::newRow("whole size in range") << QVariant() << QVariant(qint64(18)) << "18 pt" << 18.0 << true
                                             << QStringList{QString()};
        // A value of the wrong type counts as not set, so the default applies and there is nothing
        // to reset.
        QTest::newRow("size that is not a number") << QVariant() << QVariant("large") << "14 pt" << 14.0 << false
                                                   << QStringList{QString()};
        QTest::newRow("family that is not text") << QVariant(qint64(3)) << QVariant() << "14 pt" << 14.0 << false
                                                 << QStringList{QString()};
    }
    void storedValuesRead()
    {
        QFETCH(QVariant, family);
        QFETCH(QVariant, size);
        QFETCH(QString, label);
        QFETCH(double, effective);
        QFETCH(bool, reset);
        QFETCH(QStringList, checked);
        // Picks the setter by the variant's type, so whole and fractional numbers are both stored
        // in their own form. An empty variant matches no branch and leaves its key unwritten.
        auto store = [&](const char *key, const QVariant &value) {
            if (value.typeId() == QMetaType::QString)
                m_defaults->setString(key, value.toString());
            else if (value.typeId() == QMetaType::Double)
                m_defaults->setDouble(key, value.toDouble());
            else if (value.typeId() == QMetaType::LongLong)
                m_defaults->setInteger(key, value.toLongLong());
        };
        store(FontSettingsModel::familyKey, family);
        store(FontSettingsModel::sizeKey, size);

        // Built after the values are stored, so this tests the first read and not the reaction to
        // a change.
        FontSettingsModel model(*m_defaults, m_index);
        QCOMPARE(model.sizeLabel(), label);
        QCOMPARE(model.effectiveSize(), effective);
        QCOMPARE(model.showsReset(), reset);
        QCOMPARE(checkedFamilies(*model.rows()), checked);
        // Preview and code sample follow the effective size, never the stored one.
        // The preview is drawn at the size itself, a fractional one included.
        const QFont preview = model.previewFont();
        // A QFont holds its size in pixels or in points, and pixelSize() is -1 for the latter.
        // Points are then converted with the screen's density: at 96 dots per inch, 10.95 points
        // are 10.95 * 96 / 72 = 14.6 pixels.
        const double shownSize = preview.pixelSize() > 0 ? preview.pixelSize()
                                                         : preview.pointSizeF() * QGuiApplication::primaryScreen()->logicalDotsPerInchY() / 72.0;
        // The small tolerance absorbs the rounding of that conversion.
        QVERIFY2(std::abs(shownSize - effective) < 0.01, qPrintable(QString::number(shownSize)));
        // Code is two below the effective size, rounded to a whole pixel: 14.6 gives 12.6 and so
        // 13, and a stored 25 gives 20 - 2 = 18.
        QCOMPARE(model.codeFont().pixelSize(), int(std::lround(effective - 2)));
        QCOMPARE(model.lineSpacing(), FontSettingsModel::lineSpacingFor(effective));
        // The chosen name stays in the font's family list even when it is not installed. A family
        // stored as a number is skipped, since it was never accepted as a choice.
        if (family.typeId() == QMetaType::QString)
            QVERIFY(model.previewFont().families().contains(family.toString()));
    }

    void lineSpacingRoundsToHalfPoints_data()
    {
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("spacing");
        // Each row equals half the size plus 0.5, as 17 gives 8.5 + 0.5 = 9.
        QTest::newRow("12") << 12.0 << 6.5;
        QTest::newRow("13") << 13.0 << 7.0;
        QTest::newRow("14") << 14.0 << 7.5;
        QTest::newRow("17") << 17.0 << 9.0;
        QTest::newRow("20") << 20.0 << 10.5;
    }
    void lineSpacingRoundsToHalfPoints()
    {
        QFETCH(double, size);
        QFETCH(double, spacing);
        QCOMPARE(FontSettingsModel::lineSpacingFor(size), spacing);
    }

    void choosingARowWritesAndMovesTheCheckmark()
    {
        FontSettingsModel model(*m_defaults, m_index);
        QSignalSpy checks(model.rows(), &QAbstractItemModel::dataChanged);
        // The added 1 skips the system row: the family is at index 5 of the list and so in row 6.
        const int noto = int(m_index.families().indexOf("Noto Sans")) + 1;
        model.chooseRow(noto);
        QCOMPARE(m_defaults->string(FontSettingsModel::familyKey), std::optional<QString>("Noto Sans"));
        QCOMPARE(checkedFamilies(*model.rows()), QStringList{"Noto Sans"});
        QCOMPARE(checks.count(), 2); // the system row and the chosen row, nothing else
        QVERIFY(model.showsReset());

        model.chooseRow(0);
        // Choosing the system row stores an empty string and does not remove the key; a missing
        // key would read back as an empty optional.
        QCOMPARE(m_defaults->string(FontSettingsModel::familyKey), std::optional<QString>(QString()));
        QCOMPARE(checkedFamilies(*model.rows()), QStringList{QString()});
    }

    void sliderWritesTheSize()
    {
        FontSettingsModel model(*m_defaults, m_index);
        QSignalSpy sizes(&model, &FontSettingsModel::sizeChanged);
        model.setSize(17);
        QCOMPARE(m_defaults->number(FontSettingsModel::sizeKey), std::optional<double>(17));
        QCOMPARE(model.sizeLabel(), QStringLiteral("17 pt"));
        // The model also follows changes in the preferences, so its own write must not be
        // announced a second time.
        QCOMPARE(sizes.count(), 1);
    }

    void searchFiltersTheRowsAndKeepsTheSystemRow()
    {
        FontSettingsModel model(*m_defaults, m_index);
        model.setQuery("SERIF");
        QCOMPARE(listedFamilies(*model.rows()), QStringList{"DejaVu Serif"});
        QCOMPARE(model.rows()->familyAt(0), QString());
        model.setQuery("nothing like it");
        // The system row is not subject to the search, so it remains when no family matches.
        QCOMPARE(model.rows()->count(), 1);
        model.setQuery("  ");
        QCOMPARE(listedFamilies(*model.rows()), m_index.families());
    }

    void resetRestoresDefaultsAndKeepsTheSearch()
    {
        m_defaults->setString(FontSettingsModel::familyKey, "Noto Sans");
        // Outside the allowed range on purpose: reset has to replace the stored number, not just
        // the effective one.
        m_defaults->setDouble(FontSettingsModel::sizeKey, 25);
        FontSettingsModel model(*m_defaults, m_index);
        model.setQuery("noto");
        model.reset();
        // Reset writes the default values and keeps both keys. The offer to reset must therefore
        // depend on the values, as merely having the keys would leave it showing.
        QCOMPARE(m_defaults->string(FontSettingsModel::familyKey), std::optional<QString>(QString()));
        QCOMPARE(m_defaults->number(FontSettingsModel::sizeKey), std::optional<double>(14));
        QVERIFY(!model.showsReset());
        QCOMPARE(model.query(), QStringLiteral("noto"));
        // The rows are still filtered by the kept query, so the list does not jump back to all
        // families.
        QCOMPARE(listedFamilies(*model.rows()), QStringList{"Noto Sans"});
    }

    // Another window writing the keys shows here at once.
    void followsChangesMadeElsewhere()
    {
        FontSettingsModel model(*m_defaults, m_index);
        QSignalSpy families(&model, &FontSettingsModel::familyChanged);
        // Written past the model, straight to the preferences. The checks follow without running
        // the event loop, so the notice has to arrive during this call.
        m_defaults->setString(FontSettingsModel::familyKey, "arial");
        QCOMPARE(families.count(), 1);
        QCOMPARE(model.family(), QStringLiteral("arial"));
        QCOMPARE(checkedFamilies(*model.rows()), QStringList{"arial"});
    }

    // The installed list is asked for once, even by two pages at the same moment, and never
    // offers hidden families.
    void installedFamiliesAreComputedOnce()
    {
        const FontFamilyIndex *seen[2] = {};
        // Each thread writes its own array slot, and the slots are read after both joins, so the
        // test needs no lock. The comparisons stay on the main thread.
        std::thread a([&] { seen[0] = &installedFontFamilies(); });
        std::thread b([&] { seen[1] = &installedFontFamilies(); });
        a.join();
        b.join();
        // Comparing addresses, not contents, shows that both threads got the same object; two
        // equal lists computed separately would fail here.
        QCOMPARE(seen[0], seen[1]);
        QCOMPARE(seen[0], &installedFontFamilies());
        // Without this, the loop below would pass on an empty list without checking anything.
        QVERIFY2(!seen[0]->families().isEmpty(), "the machine needs at least one installed font family");
        for (const QString &family : seen[0]->families())
            QVERIFY(!family.startsWith('.'));
    }
};

HALVERN_TEST(FontPageTest)
#include "FontPageTest.moc"
