/*
 * Checks the pure functions that turn a list of role cards into what the library shows: update
 * times, sorting, searching, sections, badges and summaries. Cards are built straight from JSON,
 * often with missing or mistyped fields, and results are compared by id so that order and
 * membership show at once. Nothing is shared between the cases. Several rules build on each other:
 * the recent sort, for instance, relies on how an unusable update time is read.
 */
#include "TestRegistry.h"

#include "roleplay/library/RoleplayLibraryFacts.h"

#include <QTest>

#include <limits>

using namespace halvern;
using namespace halvern::RoleplayLibraryFacts;
using json = nlohmann::json;

namespace {

RoleCard card(json object)
{
    return RoleCard(std::move(object));
}

// Returns ids, not display names, so that cards with equal or missing names can still be told
// apart. A card without an id gives an empty string.
QStringList namesOf(const QList<RoleCard> &roles)
{
    QStringList names;
    for (const RoleCard &role : roles)
        names << jsonString("id", role.raw);
    return names;
}

} // namespace

// How the library reads its list: update times (with huge numbers saturating), the two sorts,
// the folded search over name and description only, and the three sections.
class RoleplayLibraryFactsTest : public QObject {
    Q_OBJECT

private slots:
    void updateTimeIsAWholeNumberThatSaturates_data()
    {
        QTest::addColumn<QByteArray>("role");
        QTest::addColumn<qint64>("expected");
        const qint64 max = std::numeric_limits<qint64>::max();
        const qint64 min = std::numeric_limits<qint64>::min();
        QTest::newRow("missing") << QByteArray(R"({})") << qint64(0);
        // Digits inside a string are not read as a number; the card counts as undated.
        QTest::newRow("text") << QByteArray(R"({"updatedAt":"1767225600"})") << qint64(0);
        QTest::newRow("null") << QByteArray(R"({"updatedAt":null})") << qint64(0);
        QTest::newRow("integer") << QByteArray(R"({"updatedAt":1767225600})") << qint64(1767225600);
        QTest::newRow("fraction toward zero") << QByteArray(R"({"updatedAt":12.9})") << qint64(12);
        QTest::newRow("negative fraction toward zero") << QByteArray(R"({"updatedAt":-3.7})") << qint64(-3);
        // A plain cast of a double this large to a 64-bit integer is undefined in C++, so the
        // value has to be limited first.
        QTest::newRow("1e300 is the latest") << QByteArray(R"({"updatedAt":1e300})") << max;
        QTest::newRow("-1e300 is the earliest") << QByteArray(R"({"updatedAt":-1e300})") << min;
        // This is one more than the largest signed value. The parser holds it as an unsigned
        // integer, so the limit must work for that form as well as for doubles.
        QTest::newRow("2^63 exactly") << QByteArray(R"({"updatedAt":9223372036854775808})") << max;
        QTest::newRow("largest unsigned") << QByteArray(R"({"updatedAt":18446744073709551615})") << max;
        QTest::newRow("largest signed") << QByteArray(R"({"updatedAt":9223372036854775807})") << max;
    }
    void updateTimeIsAWholeNumberThatSaturates()
    {
        QFETCH(QByteArray, role);
        QFETCH(qint64, expected);
        QCOMPARE(updatedAt(card(json::parse(role.toStdString()))), expected);
    }

    void recentSortPutsUndatedLastInStoreOrder()
    {
        const QList<RoleCard> roles = {card({{"id", "a"}}), card({{"id", "b"}, {"updatedAt", 5}}),
                                       card({{"id", "c"}, {"updatedAt", "9"}}), card({{"id", "d"}, {"updatedAt", 5}}),
                                       card({{"id", "e"}, {"updatedAt", 1e300}}), card({{"id", "f"}, {"updatedAt", 7}})};
        // The huge time of e saturates and comes first, then f with 7. Cards b and d tie at 5 and
        // keep their given order. Card a has no time and c has text, so both count as 0 and come
        // last, again in given order.
        QCOMPARE(namesOf(sorted(roles, SortOption::recentlyUpdated)), QStringList({"e", "f", "b", "d", "a", "c"}));
    }

    void nameSortIsNumericCaseInsensitiveAndStable()
    {
        const QList<RoleCard> roles = {card({{"id", "ann10"}, {"name", "Ann 10"}}),
                                       card({{"id", "bob"}, {"name", "bob"}}),
                                       card({{"id", "ann2"}, {"name", "ann 2"}}),
                                       card({{"id", "Bob"}, {"name", "Bob"}}),
                                       card({{"id", "nameless"}}),
                                       card({{"id", "numeric"}, {"name", 42}})};
        // A missing name and the number 42 both read as empty, so those two lead in given order.
        // Digits compare by value, which puts 2 before 10. The names bob and Bob are equal without
        // case and keep their places.
        QCOMPARE(namesOf(sorted(roles, SortOption::name)),
                 QStringList({"nameless", "numeric", "ann2", "ann10", "bob", "Bob"}));
    }

    void searchLooksAtNameOrDescriptionFolded_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("found");
        // The query is trimmed first, so one made of white space filters nothing.
        QTest::newRow("blank shows all") << " \n " << QStringList{"ann", "bo", "cy"};
        QTest::newRow("diacritics and case in the name") << "ANN" << QStringList{"ann"};
        QTest::newRow("description folded") << "  cafe " << QStringList{"ann"};
        QTest::newRow("tags are not searched") << "pirate" << QStringList{};
        QTest::newRow("prompt is not searched") << "secret" << QStringList{};
        // Folding applies to the query too: its umlaut is dropped and it finds the plain "Bo".
        QTest::newRow("name of the second") << "bö" << QStringList{"bo"};
    }
    void searchLooksAtNameOrDescriptionFolded()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, found);
        // The words pirate and secret do occur here, in a tag and a prompt, so the empty results
        // in the table show that those fields are left out.
        const QList<RoleCard> roles = {
            card({{"id", "ann"}, {"name", "Änn"}, {"description", "Runs a Café"}}),
            card({{"id", "bo"}, {"name", "Bo"}, {"tags", {"pirate"}}, {"prompt", "A secret"}}),
            card({{"id", "cy"}, {"name", "Cy"}})};
        QCOMPARE(namesOf(searched(roles, query)), found);
    }

    void everyCharacterFallsIntoOneSection()
    {
        // The built-in flag wins over the temporary one, so "both" lands among the built-in cards.
        // The text "true" is not a flag, which leaves "mine" with the user's own, as does a card
        // with no fields.
        const QList<RoleCard> roles = {card(json::object()),
                                       card({{"id", "both"}, {"builtin", true}, {"temporary", true}}),
                                       card({{"id", "temp"}, {"temporary", true}}),
                                       card({{"id", "mine"}, {"builtin", "true"}}),
                                       card({{"id", "built"}, {"builtin", true}})};
        const QList<Section> found = sections(roles);
        QCOMPARE(found.size(), 3);
        QCOMPARE(found[0].id, QString("roleplay.library.section.mine"));
        QCOMPARE(namesOf(found[0].roles), QStringList({"", "mine"}));
        QCOMPARE(found[1].id, QString("roleplay.library.section.temporary"));
        QCOMPARE(namesOf(found[1].roles), QStringList({"temp"}));
        QCOMPARE(found[2].id, QString("roleplay.library.section.builtin"));
        QCOMPARE(namesOf(found[2].roles), QStringList({"both", "built"}));
        // Sections without cards are left out, so one built-in card gives one section.
        QVERIFY(sections({card({{"id", "x"}, {"builtin", true}})}).size() == 1);
    }

    void badgesAndSummary_data()
    {
        QTest::addColumn<QByteArray>("role");
        QTest::addColumn<QString>("genderKey");
        QTest::addColumn<QString>("summaryText");
        // The description is passed on as it stands, outer spaces included.
        QTest::newRow("male, description") << QByteArray(R"({"gender":"male","description":" d ","prompt":"p"})")
                                           << "roleplay.gender.male" << " d ";
        // An empty description counts as none and the prompt takes its place.
        QTest::newRow("tg, prompt when no description") << QByteArray(R"({"gender":"tg","description":"","prompt":"p"})")
                                                        << "roleplay.gender.tg" << "p";
        // A gender without a badge of its own gives an empty key, and with neither text present
        // the summary is empty too.
        QTest::newRow("other gender, nothing") << QByteArray(R"({"gender":"other"})") << "" << "";
        QTest::newRow("female") << QByteArray(R"({"gender":"female"})") << "roleplay.gender.female" << "";
    }
    void badgesAndSummary()
    {
        QFETCH(QByteArray, role);
        QFETCH(QString, genderKey);
        QFETCH(QString, summaryText);
        const RoleCard parsed = card(json::parse(role.toStdString()));
        QCOMPARE(genderBadgeKey(parsed), genderKey);
        QCOMPARE(summary(parsed), summaryText);
    }
};

HALVERN_TEST(RoleplayLibraryFactsTest)
#include "RoleplayLibraryFactsTest.moc"
