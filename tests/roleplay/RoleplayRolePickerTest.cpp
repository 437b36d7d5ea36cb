/*
 * Checks the role picker by itself, with no service: filterRoles() as a plain function, then
 * pickers built with a limit and driven through toggle(), setSelection() and setQuery(). A limit
 * of 1 makes a single choice that replaces, a higher one a multiple choice that adds and removes.
 * The value returned by toggle() tells whether the picker should close. Selection and search are
 * independent of each other, so what is chosen need not be among the rows shown.
 */
#include "TestRegistry.h"

#include "roleplay/setup/RoleplayRolePicker.h"

#include <QSignalSpy>
#include <QTest>

using namespace halvern;
using json = nlohmann::json;

// The role picker's search, its single and multiple choice, and the rows it shows.
class RoleplayRolePickerTest : public QObject {
    Q_OBJECT

    static QList<RoleCard> library()
    {
        // The entries are irregular on purpose: an accented name, a number among the tags, two
        // tags that match the same word, and a name that is not a string. Each must be read
        // without failing.
        return {RoleCard(json{{"id", "zoe"}, {"name", "Zoë"}, {"description", "A café owner"}}),
                RoleCard(json{{"id", "max"}, {"name", "Max"}, {"tags", json::array({"pirate", "Pirate captain", 4})}}),
                RoleCard(json{{"id", "ida"}, {"name", "Ida"}, {"description", "Knows Max"}}),
                RoleCard(json{{"id", "nil"}, {"name", 7}})};
    }
    static QStringList idsOf(const QList<RoleCard> &roles)
    {
        QStringList ids;
        for (const RoleCard &role : roles)
            ids << role.id();
        return ids;
    }

private slots:
    // The query is trimmed and compared without regard to case or accents, so " CAFE " finds "A
    // café owner". A query of spaces alone counts as empty and lists everyone, including the role
    // without a usable name.
    void searchFindsNameDescriptionOrTag_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("empty") << "" << QStringList{"zoe", "max", "ida", "nil"};
        QTest::newRow("only spaces") << "  \n " << QStringList{"zoe", "max", "ida", "nil"};
        QTest::newRow("name without accent") << "zoe" << QStringList{"zoe"};
        QTest::newRow("description with accent, upper case") << " CAFE " << QStringList{"zoe"};
        QTest::newRow("name or description, library order") << "max" << QStringList{"max", "ida"};
        QTest::newRow("several tags match, listed once") << "pirate" << QStringList{"max"};
        QTest::newRow("a non-string name never matches") << "7" << QStringList{};
        QTest::newRow("nothing") << "dragon" << QStringList{};
    }
    void searchFindsNameDescriptionOrTag()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, ids);
        QCOMPARE(idsOf(RoleplayRolePicker::filterRoles(library(), query)), ids);
    }

    // The limit is 3 in every row. It blocks adding, not removing, and a selection that is already
    // too long is not cut: with a, b, c, d chosen, toggling a leaves b, c, d.
    void multipleChoiceTogglesUpToTheLimit_data()
    {
        QTest::addColumn<QStringList>("selection");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("append") << QStringList{"a"} << "b" << QStringList{"a", "b"};
        QTest::newRow("remove keeps the others' order") << QStringList{"a", "b", "c"} << "b" << QStringList{"a", "c"};
        QTest::newRow("at the limit nothing is added") << QStringList{"a", "b", "c"} << "d" << QStringList{"a", "b", "c"};
        QTest::newRow("over the limit nothing is removed but the chosen one")
            << QStringList{"a", "b", "c", "d"} << "a" << QStringList{"b", "c", "d"};
        QTest::newRow("over the limit nothing is added") << QStringList{"a", "b", "c", "d"} << "e"
                                                         << QStringList{"a", "b", "c", "d"};
    }
    void multipleChoiceTogglesUpToTheLimit()
    {
        QFETCH(QStringList, selection);
        QFETCH(QString, id);
        QFETCH(QStringList, after);
        // No roles are set, so toggling works on the ids alone.
        RoleplayRolePicker picker(3, "t");
        picker.setSelection(selection);
        // False in every row: a multiple choice stays open after a toggle.
        QVERIFY(!picker.toggle(id));
        QCOMPARE(picker.selection(), after);
    }

    void rowsAtTheLimitAreDisabledUntilOneIsRemoved()
    {
        RoleplayRolePicker picker(2, "t");
        picker.setRoles(library());
        picker.setSelection({"zoe", "max", "ida"}); // longer than the limit, set by the caller
        // Three are chosen with a limit of 2, so nil cannot be added, while zoe, being chosen,
        // must stay available or the user could not get below the limit.
        QVERIFY(picker.limitReached("nil"));
        QVERIFY(!picker.limitReached("zoe"));
        picker.toggle("zoe");
        picker.toggle("max");
        // Two removals bring three down to one, which is below the limit, so nil is free again.
        QCOMPARE(picker.selection(), QStringList{"ida"});
        QVERIFY(!picker.limitReached("nil"));
        const QVariantMap first = picker.rows().first().toMap();
        QCOMPARE(first.value("id").toString(), QString("zoe"));
        QCOMPARE(first.value("selected").toBool(), false);
        QCOMPARE(first.value("limitReached").toBool(), false);
    }

    void singleChoiceReplacesAndCloses()
    {
        RoleplayRolePicker picker(1, "roleplay.setup.youPlay", "roleplay.setup.noPersona");
        picker.setRoles(library());
        QSignalSpy changes(&picker, &RoleplayRolePicker::selectionChanged);
        QVERIFY(picker.toggle("max"));
        QVERIFY(picker.toggle("zoe"));
        QCOMPARE(picker.selection(), QStringList{"zoe"});
        QVERIFY(picker.toggle("zoe")); // the chosen one again closes the same way
        QCOMPARE(picker.selection(), QStringList{"zoe"});
        // One of one is chosen, yet the other rows stay enabled, because choosing one of them
        // replaces the selection.
        QVERIFY(!picker.limitReached("max"));
        QVERIFY(picker.selectNone());
        QVERIFY(picker.selection().isEmpty());
        // Max, Zoë and none each changed the selection. Choosing Zoë a second time changed nothing
        // and sent no signal.
        QCOMPARE(changes.size(), 3);
    }

    // The none row needs a title and a query that is truly empty; two spaces already hide it. The
    // empty-search notice needs some query and no rows, so spaces over an empty library show it,
    // while an empty query does not.
    void noneRowFooterAndEmptySearch_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("noneTitle");
        QTest::addColumn<bool>("withRoles");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("noneRow");
        QTest::addColumn<bool>("emptySearch");
        QTest::addColumn<bool>("footer");
        QTest::newRow("empty library, none row") << 1 << "none" << false << "" << true << false << false;
        QTest::newRow("empty library, spaces") << 1 << "none" << false << "  " << false << true << false;
        QTest::newRow("spaces list everyone") << 1 << "none" << true << "  " << false << false << false;
        QTest::newRow("no none title") << 1 << "" << true << "" << false << false << false;
        QTest::newRow("no match") << 7 << "" << true << "dragon" << false << true << true;
        QTest::newRow("multiple shows its footer") << 7 << "" << true << "" << false << false << true;
    }
    void noneRowFooterAndEmptySearch()
    {
        QFETCH(int, limit);
        QFETCH(QString, noneTitle);
        QFETCH(bool, withRoles);
        QFETCH(QString, query);
        QFETCH(bool, noneRow);
        QFETCH(bool, emptySearch);
        QFETCH(bool, footer);
        RoleplayRolePicker picker(limit, "t", noneTitle);
        if (withRoles)
            picker.setRoles(library());
        // Set in every row, so an empty footer() means that the picker withholds it for a single
        // choice.
        picker.setFooter("2 of 7");
        picker.setQuery(query);
        QCOMPARE(picker.showsNoneRow(), noneRow);
        QCOMPARE(picker.showsEmptySearch(), emptySearch);
        QCOMPARE(!picker.footer().isEmpty(), footer);
    }

    void searchKeepsHiddenChoices()
    {
        RoleplayRolePicker picker(7, "t");
        picker.setRoles(library());
        picker.toggle("zoe");
        picker.setQuery("max");
        // Max matches by name and Ida by description. Zoë has no row now but must remain chosen.
        QCOMPARE(picker.rows().size(), 2);
        QCOMPARE(picker.selection(), QStringList{"zoe"});
    }
};

HALVERN_TEST(RoleplayRolePickerTest)
#include "RoleplayRolePickerTest.moc"
