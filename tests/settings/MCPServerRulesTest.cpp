/*
 * Checks the rules that validate, parse and write back the text of an MCP server's settings, down
 * to the decision whether a server can be saved. Most tests are a pair of slots: the one ending in
 * _data fills a table, and Qt Test runs its partner once per row, reading the columns back by name
 * with QFETCH. Column names and types therefore have to match in both slots of a pair. The class
 * holds no fields, so rows and tests do not depend on their order.
 */
#include "TestRegistry.h"

#include "settings/mcp/MCPServerRules.h"

#include <QTest>

using namespace halvern;
using namespace halvern::mcprules;

using StringMap = QHash<QString, QString>;
// Lets addColumn and QFETCH carry the hash through a test table. The alias matters here: the comma
// in QHash<QString, QString> would split the macro's argument in two.
Q_DECLARE_METATYPE(StringMap)

class MCPServerRulesTest : public QObject {
    Q_OBJECT
private slots:
    // A URL passes with an http or https scheme in either case and a host that is not empty.
    // Blanks around it are forgiven, blanks within the host are not.
    void serverURL_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("https") << "https://mcp.example.com/mcp" << true;
        QTest::newRow("http with port") << "http://127.0.0.1:8080/mcp" << true;
        QTest::newRow("capital scheme") << "HTTP://example.com/mcp" << true;
        QTest::newRow("mixed-case scheme") << "Https://example.com" << true;
        QTest::newRow("spaces and line breaks around") << " \n https://example.com/mcp \t\n" << true;
        QTest::newRow("ftp") << "ftp://example.com/mcp" << false;
        QTest::newRow("no scheme") << "example.com/mcp" << false;
        // The scheme is right here and the URL still fails, so a check of the scheme alone would
        // not do.
        QTest::newRow("no host") << "https://" << false;
        QTest::newRow("file") << "file:///tmp/socket" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank") << "   " << false;
        QTest::newRow("space inside host") << "https://exa mple.com" << false;
    }
    void serverURL()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(isValidServerURL(text), valid);
    }

    // A line is cut at its first separator and both halves are trimmed; lines without a separator
    // or without a key are left out. So "A=b=c" gives key "A" with value "b=c".
    void keyValueLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<StringMap>("expected");
        QTest::newRow("later key wins") << "A=1\nA=2" << "=" << StringMap{{"A", "2"}};
        QTest::newRow("trimmed key and value") << " KEY = some value " << "=" << StringMap{{"KEY", "some value"}};
        QTest::newRow("no separator dropped") << "KEY\nB=1" << "=" << StringMap{{"B", "1"}};
        QTest::newRow("empty key dropped") << "=x" << "=" << StringMap{};
        // An empty value is kept as an entry of its own, unlike an empty key. The comparison fails
        // if "K" is missing, since the hashes then differ in size.
        QTest::newRow("empty value kept") << "K=" << "=" << StringMap{{"K", ""}};
        QTest::newRow("later separators in value") << "A=b=c" << "=" << StringMap{{"A", "b=c"}};
        QTest::newRow("header colon in value") << "Authorization: Bearer a:b" << ":"
                                               << StringMap{{"Authorization", "Bearer a:b"}};
        QTest::newRow("keys case-sensitive") << "a=1\nA=2" << "=" << StringMap{{"a", "1"}, {"A", "2"}};
        // The C++ literal ends in a backslash and the letter n, not in a line break. The parser
        // must neither unescape it nor strip the quotes, and "#" is simply the first character of
        // the key.
        QTest::newRow("quotes and comments stay") << "#X=\"q\" \\n" << "=" << StringMap{{"#X", "\"q\" \\n"}};
        // Eight pairs with seven different breaks between them. A break the splitter missed would
        // fold the next pair into the value before it: without the vertical tab, "C" would get
        // everything from "3" through "D=4".
        QTest::newRow("every line break") << "A=1\rB=2\r\nC=3\vD=4\fE=5\u0085F=6\u2028G=7\u2029H=8" << "="
                                          << StringMap{{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"},
                                                       {"E", "5"}, {"F", "6"}, {"G", "7"}, {"H", "8"}};
        QTest::newRow("unicode spaces trimmed, tabs too") << "\u00a0K\t=\u3000v\u2003" << "=" << StringMap{{"K", "v"}};
        QTest::newRow("empty text") << "" << "=" << StringMap{};
    }
    void keyValueLines()
    {
        QFETCH(QString, text);
        QFETCH(QString, separator);
        QFETCH(StringMap, expected);
        // The table carries the separator as a string, while the parser takes one character. Each
        // row needs a non-empty separator, as at(0) requires one.
        QCOMPARE(parseKeyValueLines(text, separator.at(0)), expected);
    }

    // One line is one argument, trimmed at the ends, with blank lines skipped. There is no
    // shell-like splitting: "--flag value" stays a single argument and quotes are ordinary
    // characters.
    void arguments_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("spec example") << "-y\n\n  server-name  \n--flag value"
                                      << QStringList{"-y", "server-name", "--flag value"};
        QTest::newRow("quotes stay") << "\"a b\"\n'c'" << QStringList{"\"a b\"", "'c'"};
        QTest::newRow("blank lines only") << " \n\t\r\n" << QStringList{};
        QTest::newRow("CRLF") << "a\r\nb" << QStringList{"a", "b"};
    }
    void arguments()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(argumentLines(text), expected);
    }

    // Reopening writes sorted lines: "=" without spaces, headers with ": ".
    void reopenFormatting()
    {
        // The keys go in as Z, A, M and must come out as A, M, Z. A QHash has no dependable order,
        // so without sorting the text could change from one opening to the next.
        const StringMap env = parseKeyValueLines("Z = 1\nA= 2\nM =3", u'=');
        QCOMPARE(environmentLines(env), QStringLiteral("A=2\nM=3\nZ=1"));
        const StringMap headers = parseKeyValueLines("X-Token: abc\nAccept: text/plain", u':');
        QCOMPARE(headerLines(headers), QStringLiteral("Accept: text/plain\nX-Token: abc"));
        // A header typed as name, colon, blank, value reopens as the same line.
        QCOMPARE(headerLines(parseKeyValueLines("Name: value", u':')), QStringLiteral("Name: value"));
        QCOMPARE(environmentLines({}), QString());
    }

    // The name must hold more than blanks, and isHttp decides which other field counts: the URL
    // when true, the command when false.
    void canSave_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isHttp");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("expected");
        QTest::newRow("stdio complete") << "fs" << false << "npx" << "" << true;
        QTest::newRow("name of spaces") << "  \t " << false << "npx" << "" << false;
        QTest::newRow("empty command") << "fs" << false << "" << "" << false;
        // The valid URL must not make up for the blank command, because isHttp is false. The "http
        // ftp" row is the mirror case, where a usable command does not excuse a bad URL.
        QTest::newRow("command of spaces") << "fs" << false << "   " << "https://x.org" << false;
        QTest::newRow("http complete") << "remote" << true << "" << "https://x.org/mcp" << true;
        QTest::newRow("http ftp") << "remote" << true << "npx" << "ftp://x.org" << false;
        QTest::newRow("http no host") << "remote" << true << "" << "https://" << false;
        QTest::newRow("http no scheme") << "remote" << true << "" << "x.org/mcp" << false;
        QTest::newRow("http blank name") << " " << true << "" << "https://x.org" << false;
    }
    void canSave()
    {
        QFETCH(QString, name);
        QFETCH(bool, isHttp);
        QFETCH(QString, command);
        QFETCH(QString, url);
        QFETCH(bool, expected);
        QCOMPARE(canSaveServer(name, isHttp, command, url), expected);
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp; without
// it the class's meta-object code is missing at link time.
HALVERN_TEST(MCPServerRulesTest)
#include "MCPServerRulesTest.moc"
