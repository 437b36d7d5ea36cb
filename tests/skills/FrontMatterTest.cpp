/*
 * Checks parseFrontMatter(), which splits a text into key and value fields and a body, and
 * unquoteScalar(), which strips one pair of quotes from a value. Both tests are tables: each row
 * gives an input and the exact result expected. The rows pin down a small YAML-like format with
 * rules of its own, so a change to the parser should be weighed against them rather than against
 * full YAML.
 */
#include "TestRegistry.h"

#include "agent/skills/FrontMatter.h"

#include <QTest>

using namespace halvern;

using Fields = QMap<QString, QString>;
// QTest can store a column only of a type known to the meta-object system. The alias also keeps
// the comma of QMap<QString, QString> out of the macro's argument.
Q_DECLARE_METATYPE(Fields)

class FrontMatterTest : public QObject {
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Fields>("fields");
        QTest::addColumn<QString>("body");

        const QString noOpening = "hello\n---\nname: x\n---\n";
        QTest::newRow("no front matter") << noOpening << Fields {} << noOpening;
        // The opening line counts only as the very first line; one blank line ahead of it makes
        // the whole text body.
        const QString blankFirst = "\n---\nname: x\ndescription: d\n---\nbody";
        QTest::newRow("blank first line") << blankFirst << Fields {} << blankFirst;
        // Entries before a missing closing line are not reported, and the text comes back
        // untouched, final line break included.
        const QString unclosed = "---\nname: x\ndescription: d\n";
        QTest::newRow("no closing line") << unclosed << Fields {} << unclosed;
        // Line endings become \n in the body, and the trailing one is trimmed.
        QTest::newRow("crlf") << "---\r\nname: x\r\ndescription: d\r\n---\r\nBody\r\nline\r\n"
                              << Fields { { "name", "x" }, { "description", "d" } } << "Body\nline";
        QTest::newRow("cr only") << "---\rname: x\rdescription: d\r---\rBody\r"
                                 << Fields { { "name", "x" }, { "description", "d" } } << "Body";
        QTest::newRow("byte order mark") << QString(QChar(0xFEFF)) + "---\nname: x\ndescription: d\n---\nb"
                                         << Fields { { "name", "x" }, { "description", "d" } } << "b";
        // The mark is dropped even when the rest of the text is returned as it was.
        const QString bomNoFm = QString(QChar(0xFEFF)) + "plain";
        QTest::newRow("bom without front matter") << bomNoFm << Fields {} << "plain";
        QTest::newRow("delimiters with blanks") << " --- \nname: x\n\t---  \n\n body \n\n"
                                                << Fields { { "name", "x" } } << "body";
        QTest::newRow("double quotes removed") << "---\nname: \"My Skill\"\n---\n" << Fields { { "name", "My Skill" } }
                                               << "";
        QTest::newRow("single quotes removed") << "---\nname: 'x'\n---\n" << Fields { { "name", "x" } } << "";
        // Quotes go only when the first and last characters are the same kind.
        QTest::newRow("mixed quotes kept") << "---\nname: 'x\"\n---\n" << Fields { { "name", "'x\"" } } << "";
        QTest::newRow("lone quote kept") << "---\nname: \"\n---\n" << Fields { { "name", "\"" } } << "";
        // An empty value does not open a block, so the indented lines a and b are skipped instead
        // of joined.
        QTest::newRow("empty value ignores continuation")
            << "---\ndescription:\n  a\n  b\nname: n\n---\n" << Fields { { "description", "" }, { "name", "n" } } << "";
        // Neighbouring lines are joined with a blank and an empty line becomes a line break: l1
        // and l2 give "l1 l2", then l3 starts a new line.
        QTest::newRow("folded") << "---\ndescription: >\n  l1\n  l2\n\n  l3\n---\n"
                                << Fields { { "description", "l1 l2\nl3" } } << "";
        QTest::newRow("folded leading and trailing blanks")
            << "---\ndescription: >-\n\n\n  a\n   b\n\n\n---\n" << Fields { { "description", "a b" } } << "";
        // The four blanks before a are taken off every line, so b keeps 6 - 4 = 2. The empty line
        // inside stays, the one at the end goes, and words after the bar are ignored.
        QTest::newRow("literal keeps indentation")
            << "---\ndescription: | ignored words\n    a\n      b\n\n    c\n\nname: n\n---\n"
            << Fields { { "description", "a\n  b\n\nc" }, { "name", "n" } } << "";
        QTest::newRow("literal keep variant") << "---\ndescription: |+\n  x\n  y\n---\n"
                                              << Fields { { "description", "x\ny" } } << "";
        QTest::newRow("literal with tabs") << "---\ndescription: |\n\tone\n\t\ttwo\n---\n"
                                           << Fields { { "description", "one\n\ttwo" } } << "";
        // An unindented line ends the block and must still be read as an entry of its own.
        QTest::newRow("block with no lines") << "---\ndescription: >\nname: n\n---\n"
                                             << Fields { { "description", "" }, { "name", "n" } } << "";
        QTest::newRow("plain with continuation") << "---\ndescription: one\n  two\n\t three  \n\n---\n"
                                                 << Fields { { "description", "one two three" } } << "";
        // The quotes stand on different lines, so they can be removed only after the lines have
        // been joined.
        QTest::newRow("quoted over continuation") << "---\ndescription: \"one\n  two\"\n---\n"
                                                  << Fields { { "description", "one two" } } << "";
        // A # starts a comment only at the beginning of the line; within a value it is text. An
        // indented line with no entry above it is dropped.
        QTest::newRow("comments and stray indented lines")
            << "---\n# comment\n  stray: x\ndescription: d # not a comment\n---\n"
            << Fields { { "description", "d # not a comment" } } << "";
        QTest::newRow("later entry wins") << "---\ndescription: first\ndescription: second\n---\n"
                                          << Fields { { "description", "second" } } << "";
        // Only the first colon separates key from value.
        QTest::newRow("colon in value") << "---\ndescription: a: b:c\n---\n" << Fields { { "description", "a: b:c" } }
                                        << "";
        // The continuation must vanish with its entry, or "more" could end up in another value.
        QTest::newRow("empty key dropped with continuation")
            << "---\n: v\n  more\nname: n\n---\n" << Fields { { "name", "n" } } << "";
        QTest::newRow("line without colon") << "---\njust words\nname: n\n---\n" << Fields { { "name", "n" } } << "";
        QTest::newRow("keys are case-sensitive") << "---\nDescription: x\n---\n" << Fields { { "Description", "x" } }
                                                 << "";
        QTest::newRow("no entries") << "---\n---\nbody" << Fields {} << "body";
        // Trimming affects just the two ends of the body: the title loses its indent, the inner
        // line keeps its own.
        QTest::newRow("body keeps inner lines") << "---\nname: n\n---\n\n  # Title\n\n  text\n\n"
                                                << Fields { { "name", "n" } } << "# Title\n\n  text";
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(Fields, fields);
        QFETCH(QString, body);
        const FrontMatter fm = parseFrontMatter(text);
        // Copying into a Fields gives QCOMPARE the same type on both sides.
        Fields actual;
        for (auto it = fm.fields.cbegin(); it != fm.fields.cend(); ++it)
            actual.insert(it.key(), it.value());
        QCOMPARE(actual, fields);
        QCOMPARE(fm.body, body);
    }

    void unquote_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("double") << "\"a\"" << "a";
        QTest::newRow("single") << "'a b'" << "a b";
        QTest::newRow("empty quotes") << "\"\"" << "";
        // The value holds a backslash and an n as two characters, and both stay: escapes are not
        // interpreted.
        QTest::newRow("escapes kept") << "\"a\\n\"" << "a\\n";
        QTest::newRow("mismatch") << "\"a'" << "\"a'";
        // A single quote character is both first and last, so a length check has to keep it from
        // being stripped.
        QTest::newRow("one char") << "'" << "'";
        QTest::newRow("inner only") << "a\"b\"" << "a\"b\"";
    }
    void unquote()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(unquoteScalar(value), expected);
    }
};

HALVERN_TEST(FrontMatterTest)
#include "FrontMatterTest.moc"
