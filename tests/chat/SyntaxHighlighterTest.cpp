/*
 * Tests the syntax highlighter from language lookup through tokenizing to caching and colours.
 * Most token tests go through tokensOf(), which looks up the language's spec, tokenizes the code
 * and turns the result into "kind:text" strings that data rows can spell out. Other tests call
 * highlight(), which adds the size limit and a cache in front of the tokenizer. That cache is
 * shared by the whole process, so it is emptied before each test. The rule that holds across
 * languages is that the token texts, put together, give back the input exactly.
 */
#include "TestRegistry.h"

#include "chat/markdown/SyntaxHighlighter.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

using namespace halvern;
using Kind = SyntaxHighlighter::Kind;

namespace {

// Indexed by the enum's number, so the names must stay in the order of Kind, with an entry for
// each value. A kind inserted in the middle would shift the names after it and fail unrelated
// rows.
QString kindName(Kind k)
{
    static const char *names[] = {"plain", "keyword", "string", "comment", "number", "type", "function", "attribute",
                                  "variable", "command", "flag", "key", "added", "removed", "hunk"};
    return QString::fromLatin1(names[int(k)]);
}

// Tokens as "kind:text", plain tokens as their text alone.
QStringList describe(const SyntaxHighlighter::Tokens &tokens)
{
    QStringList out;
    for (const auto &t : tokens)
        out << (t.kind == Kind::Plain ? t.text : kindName(t.kind) + QLatin1Char(':') + t.text);
    return out;
}

// An unknown language gives a single marker entry instead of dereferencing an empty optional. A
// mistyped language in a row then fails with a readable difference, and callers can rely on last()
// having an element.
QStringList tokensOf(const QString &language, const QString &code)
{
    const auto spec = SyntaxHighlighter::spec(language);
    if (!spec)
        return {QStringLiteral("<no spec>")};
    return describe(SyntaxHighlighter::tokenize(code, *spec));
}

// Empty tokens add nothing here, such as the "keyword:" that "a < b" yields in html or the last
// token of a diff ending in a newline.
QString joined(const SyntaxHighlighter::Tokens &tokens)
{
    QString out;
    for (const auto &t : tokens)
        out += t.text;
    return out;
}

// One language name of each language description.
const QStringList kLanguages = {"bash", "swift", "python", "js", "json", "go", "rust", "java", "c", "ruby",
                                "php", "sql", "yaml", "html", "css", "diff", "dockerfile"};

} // namespace

class SyntaxHighlighterTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() before each test function and each data row. cacheKeepsLanguageText
    // compares exact cache counts, so entries left by an earlier test would break it.
    void init() { SyntaxHighlighter::clearCache(); }
    void languageLookup_data();
    void languageLookup();
    void tokens_data();
    void tokens();
    void roundTripEveryFamily();
    void unclosedConstructsRunToEnd_data();
    void unclosedConstructsRunToEnd();
    void characterLimit();
    void cacheKeepsLanguageText();
    void colors();
    void plainPiecesMerge();
};

// Lookup ignores case and takes the name up to a space or an opening brace, so "ruby
// {.numberLines}" finds ruby and "ts{.line-numbers}" finds ts. The family 0 in rows that find
// nothing is a filler which the test doesn't compare.
void SyntaxHighlighterTest::languageLookup_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("family");
    QTest::newRow("Ruby") << "Ruby" << true << int(SyntaxHighlighter::Spec::Family::Code);
    QTest::newRow("ruby attrs") << "ruby {.numberLines}" << true << int(SyntaxHighlighter::Spec::Family::Code);
    QTest::newRow("js braces") << "js {1,3}" << true << int(SyntaxHighlighter::Spec::Family::Code);
    QTest::newRow("ts glued") << "ts{.line-numbers}" << true << int(SyntaxHighlighter::Spec::Family::Code);
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("text") << "text" << false << 0;
    QTest::newRow("spaces") << "   " << false << 0;
    QTest::newRow("c#") << "C#" << true << int(SyntaxHighlighter::Spec::Family::Code);
    QTest::newRow("console") << "console" << true << int(SyntaxHighlighter::Spec::Family::Shell);
    // Families group languages by how they are tokenized, not by kinship: toml goes with json, and
    // Dockerfile with the shell.
    QTest::newRow("toml") << "toml" << true << int(SyntaxHighlighter::Spec::Family::Json);
    QTest::newRow("svg") << "svg" << true << int(SyntaxHighlighter::Spec::Family::Markup);
    QTest::newRow("scss") << "scss" << true << int(SyntaxHighlighter::Spec::Family::Css);
    QTest::newRow("patch") << "patch" << true << int(SyntaxHighlighter::Spec::Family::Diff);
    QTest::newRow("Dockerfile") << "Dockerfile" << true << int(SyntaxHighlighter::Spec::Family::Shell);
}

void SyntaxHighlighterTest::languageLookup()
{
    QFETCH(QString, language);
    QFETCH(bool, found);
    QFETCH(int, family);
    const auto spec = SyntaxHighlighter::spec(language);
    QCOMPARE(spec.has_value(), found);
    if (spec)
        QCOMPARE(int(spec->family), family);
    // highlight() has to agree with the lookup: null exactly where there is no spec. The single
    // "x" keeps the size limit out of this check.
    QCOMPARE(SyntaxHighlighter::highlight(QStringLiteral("x"), language) != nullptr, found);
}

void SyntaxHighlighterTest::tokens_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("tokens");
    // Takes the language as plain chars and the expected tokens as a braced list, which keeps each
    // case short. Neighbouring plain pieces are expected as one entry, such as "): " in the Python
    // def row.
    auto row = [](const char *name, const char *language, const QString &code, const QStringList &tokens) {
        QTest::newRow(name) << QString::fromLatin1(language) << code << tokens;
    };

    // Python strings and comments.
    row("python triple string", "python", "x = \"\"\"a\nb\"\"\" # c",
        {"x = ", "string:\"\"\"a\nb\"\"\"", " ", "comment:# c"});
    // In Python a hash starts a comment even in the middle of a word. The shell row "echo a#b"
    // expects the opposite.
    row("python hash anywhere", "python", "a#b", {"a", "comment:#b"});
    row("python literals and def", "python", "def f(self): return None",
        {"keyword:def", " ", "function:f", "(", "keyword:self", "): ", "keyword:return", " ", "keyword:None"});
    // JavaScript strings.
    row("js backtick spans lines", "javascript", "`a\nb` x", {"string:`a\nb`", " x"});
    // The string stops before the line break, so "cd" is plain and the quote after it opens a
    // second string that holds nothing but the quote.
    row("js double quote ends at line end", "javascript", "\"ab\ncd\"",
        {"string:\"ab", "\ncd", "string:\""});
    // A backslash takes the next character with it, so the quote in the middle doesn't close the
    // string.
    row("escaped quote keeps string", "js", "'a\\'b' c", {"string:'a\\'b'", " c"});
    // Here the backslash has no next character to take; the token must end with the text and not
    // run past it.
    row("backslash last ends at end", "js", "'a\\", {"string:'a\\"});
    // Shell.
    row("shell pipeline", "bash", "ls -la | grep foo",
        {"command:ls", " ", "flag:-la", " | ", "command:grep", " foo"});
    // "then" is followed by a new command position, so echo is a command. The variable splits the
    // string in three: the opening quote, $HOME, and the rest with the closing quote.
    row("shell if then string", "bash", "if true; then echo \"$HOME/x\"",
        {"keyword:if", " ", "command:true", "; ", "keyword:then", " ", "command:echo", " ", "string:\"",
         "variable:$HOME", "string:/x\""});
    row("shell hash inside word", "bash", "echo a#b", {"command:echo", " a#b"});
    row("shell comment", "bash", "echo hi # note", {"command:echo", " hi ", "comment:# note"});
    // A leading assignment leaves the whole line plain: neither the 1 nor the word after it gets a
    // kind.
    row("shell assignment", "sh", "FOO=1 cmd", {"FOO=1 cmd"});
    row("shell subshell", "sh", "$(pwd)", {"variable:$(", "command:pwd", ")"});
    // The closing brace ends ${A}, so the b after it is plain. A lone $ with no name is still a
    // variable token.
    row("shell braces variable", "sh", "echo ${A}b $1 $? $", {"command:echo", " ", "variable:${A}", "b ", "variable:$1", " ",
                                                              "variable:$?", " ", "variable:$"});
    row("shell number", "sh", "sleep 10", {"command:sleep", " ", "number:10"});
    row("dockerfile upper", "dockerfile", "FROM ubuntu", {"keyword:FROM", " ubuntu"});
    row("dockerfile lower", "docker", "from ubuntu", {"keyword:from", " ubuntu"});
    // The word after ENV is taken as a command, unlike ubuntu after FROM above.
    row("dockerfile env command position", "dockerfile", "ENV x", {"keyword:ENV", " ", "command:x"});
    // JSON and configuration.
    row("json object", "json", "{\"a\": \"b\", \"c\": [1, true]}",
        {"{", "key:\"a\"", ": ", "string:\"b\"", ", ", "key:\"c\"", ": [", "number:1", ", ", "keyword:true", "]}"});
    row("yaml key", "yaml", "name: x", {"key:name", ": x"});
    row("yaml comment line", "yml", "# c\nk: v", {"comment:# c", "\n", "key:k", ": v"});
    // The key is recognised although a space stands between it and the equals sign; in json the
    // same role falls to a string followed by a colon.
    row("ini equals", "ini", "a = 1", {"key:a", " = ", "number:1"});
    // C family.
    row("c include", "c", "#include", {"#", "keyword:include"});
    // A name of several capitals reads as a constant and gets the type kind, while the single
    // capital X stays plain.
    row("c constant type", "c", "MAX_SIZE X", {"type:MAX_SIZE", " X"});
    // The space before the parenthesis doesn't keep foo from being a function.
    row("c function", "cpp", "foo (1)", {"function:foo", " (", "number:1", ")"});
    row("c block comment", "c", "a /* x\ny */ b", {"a ", "comment:/* x\ny */", " b"});
    // Numbers.
    row("hex number", "js", "0x1F", {"number:0x1F"});
    row("underscored number", "rust", "1_000", {"number:1_000"});
    row("decimal number", "go", "3.14", {"number:3.14"});
    // The point belongs to the number only if no name follows it: "1.toString" splits after the 1,
    // while "1." in the next row stays whole.
    row("number then member", "js", "1.toString", {"number:1", ".toString"});
    row("trailing point", "js", "1.", {"number:1."});
    row("identifier with digit", "js", "x1", {"x1"});
    // Attributes.
    row("swift attribute", "swift", "@MainActor", {"attribute:@MainActor"});
    // The same @ form is an attribute in Swift and plain text in Ruby.
    row("ruby no attributes", "ruby", "@name", {"@name"});
    // SQL.
    row("sql keywords any case", "sql", "SELECT a FROM t -- c", {"keyword:SELECT", " a ", "keyword:FROM", " t ", "comment:-- c"});
    // Markup.
    row("markup lone less-than", "html", "a < b", {"a <", "keyword:", " ", "attribute:b"});
    row("markup doctype", "html", "<!DOCTYPE html>", {"<!", "keyword:DOCTYPE", " ", "attribute:html", ">"});
    row("markup tag", "xml", "<a href=\"x\">t</a>",
        {"<", "keyword:a", " ", "attribute:href", "=", "string:\"x\"", ">t</", "keyword:a", ">"});
    row("markup comment", "html", "<!-- c --><b>", {"comment:<!-- c -->", "<", "keyword:b", ">"});
    // CSS.
    row("css rule", "css", ".btn { color: red; }", {"type:.btn", " { ", "key:color", ": red; }"});
    // What follows decides: before a colon .btn is a key, while in the rule above, before a brace,
    // it is a type.
    row("css hover key", "css", ".btn:hover", {"key:.btn", ":hover"});
    row("css at rule", "css", "@media", {"keyword:@media"});
    row("css unit", "css", "10px", {"number:10px"});
    // Diff.
    row("diff lines", "diff", "--- a/x\n-x\n+x\n@@ -1 +1 @@",
        {"comment:--- a/x", "\n", "removed:-x", "\n", "added:+x", "\n", "hunk:@@ -1 +1 @@"});
    // A diff is cut line by line and its plain pieces aren't merged, so a final line break leaves
    // an empty last line as a token of its own. Empty input gives one empty token for the same
    // reason.
    row("diff trailing newline", "diff", "x\n", {"x", "\n", ""});
    row("diff empty", "diff", "", {""});
}

void SyntaxHighlighterTest::tokens()
{
    QFETCH(QString, language);
    QFETCH(QString, code);
    QFETCH(QStringList, tokens);
    QCOMPARE(tokensOf(language, code), tokens);
}

void SyntaxHighlighterTest::roundTripEveryFamily()
{
    // Token texts concatenate to the input, whatever the input, in every family.
    const QStringList samples = {
        "", "\n", "\r\n", "a\r\nb // c\r\n\"d\r\n", "\"unclosed", "'", "`", "\"\"\"", "/*", "<!--", "${", "$", "@", "#",
        QString::fromUtf8("👍🏽 \"é\u0301\" 中文 ١٢ #x"), QString::fromUtf8("x\u0301 = \"\u200D\" // \U0001F468\u200D\U0001F469"),
        "def f():\n    return {\"a\": [1, 2.5e3, 0x1F]}  # done\n", "ls -la | grep \"$HOME/${X}\" && echo $(pwd) # c",
        "<a href='x' b=\"y\">t</a><!-- c", ".a:hover { color: #fff; } /* c", "--- a\n+++ b\n@@ -1 +1 @@\n-a\n+b\n",
    };
    // A fixed seed makes the same 300 strings in each run, so a failure can be repeated.
    QRandomGenerator random(1234);
    QStringList inputs = samples;
    // Mostly characters that open, close or escape something in one of the languages, so that
    // short random strings often hit unfinished and nested constructs.
    const QString alphabet = QString::fromUtf8("ab1_ .\"'`$#{}()[]<>/*-+=:;,|&@!?%\\\n\t\r👍é\u0301中");
    for (int i = 0; i < 300; ++i) {
        QString s;
        // bounded() excludes its limit, so lengths run from 0 to 59.
        const int n = int(random.bounded(60));
        for (int k = 0; k < n; ++k) {
            const int at = int(random.bounded(alphabet.size()));
            // Picks one UTF-16 unit, not one visible character. The thumbs-up takes two units, so
            // half of a pair can end up alone in the string, and the tokenizer has to give that
            // back unchanged too.
            s += alphabet.mid(at, 1);
        }
        inputs << s;
    }
    for (const QString &language : kLanguages) {
        const auto spec = SyntaxHighlighter::spec(language);
        QVERIFY(spec);
        for (const QString &code : inputs) {
            const auto tokens = SyntaxHighlighter::tokenize(code, *spec);
            // Stops at the first mismatch and prints the language and the input, which is enough
            // to turn the case into a row of its own.
            if (joined(tokens) != code)
                QFAIL(qPrintable(QStringLiteral("%1: %2").arg(language, code)));
        }
    }
}

void SyntaxHighlighterTest::unclosedConstructsRunToEnd_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("lastToken");
    QTest::newRow("block comment") << "c" << "a /* open\nstill" << "comment:/* open\nstill";
    QTest::newRow("triple string") << "python" << "x = '''open\nmore" << "string:'''open\nmore";
    QTest::newRow("backtick string") << "js" << "`open\nmore" << "string:`open\nmore";
    // Without the closing brace the variable swallows the space and the words after it. In the
    // next row the same thing happens inside a string, so the last token there is the variable and
    // not the string.
    QTest::newRow("shell braces") << "bash" << "echo ${open more" << "variable:${open more";
    QTest::newRow("shell string braces") << "bash" << "echo \"${open" << "variable:${open";
    QTest::newRow("markup tag") << "html" << "<a href=\"x" << "string:\"x";
    QTest::newRow("markup comment") << "html" << "<!-- open" << "comment:<!-- open";
    QTest::newRow("css comment") << "css" << "a { } /* open" << "comment:/* open";
}

void SyntaxHighlighterTest::unclosedConstructsRunToEnd()
{
    QFETCH(QString, language);
    QFETCH(QString, code);
    QFETCH(QString, lastToken);
    const QStringList tokens = tokensOf(language, code);
    QCOMPARE(tokens.last(), lastToken);
}

void SyntaxHighlighterTest::characterLimit()
{
    // Exactly the limit is accepted, and one character more is refused.
    const QString ascii = QString(SyntaxHighlighter::kMaxCharacters, QLatin1Char('a'));
    QVERIFY(SyntaxHighlighter::highlight(ascii, QStringLiteral("js")));
    QVERIFY(!SyntaxHighlighter::highlight(ascii + QLatin1Char('a'), QStringLiteral("js")));

    // The limit counts characters as the reader sees them: one thumbs-up with a skin tone is one.
    const QString thumb = QString::fromUtf8("👍🏽");
    // The thumb and the skin tone are two UTF-16 units each. The repeated text is therefore four
    // times the limit in size() and must still pass; a limit based on size() would refuse it.
    QCOMPARE(thumb.size(), 4);
    const QString thumbs = thumb.repeated(SyntaxHighlighter::kMaxCharacters);
    QElapsedTimer timer;
    timer.start();
    const auto coloured = SyntaxHighlighter::highlight(thumbs, QStringLiteral("python"));
    QVERIFY(coloured);
    QCOMPARE(joined(*coloured), thumbs);
    QVERIFY(!SyntaxHighlighter::highlight(thumbs + thumb, QStringLiteral("python")));
    // The time covers both calls above, the accepted text and the refused one. It catches counting
    // or tokenizing whose cost grows much faster than the text.
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    // Refused code is not cached.
    QVERIFY(!SyntaxHighlighter::isCached(ascii + QLatin1Char('a'), QStringLiteral("js")));
}

void SyntaxHighlighterTest::cacheKeepsLanguageText()
{
    // The cache is keyed by the language text as written, so "js" and "JS" take two entries
    // although their tokens are equal.
    const QString code = QStringLiteral("const x = 1;");
    const auto lower = SyntaxHighlighter::highlight(code, QStringLiteral("js"));
    const auto upper = SyntaxHighlighter::highlight(code, QStringLiteral("JS"));
    QVERIFY(lower && upper);
    QCOMPARE(*lower, *upper);
    QCOMPARE(SyntaxHighlighter::cacheCount(), 2);
    QVERIFY(SyntaxHighlighter::isCached(code, QStringLiteral("js")));
    QVERIFY(SyntaxHighlighter::isCached(code, QStringLiteral("JS")));
    // A hit gives the same stored tokens.
    QCOMPARE(SyntaxHighlighter::highlight(code, QStringLiteral("js")).get(), lower.get());
    // An unknown language never reaches the cache.
    QVERIFY(!SyntaxHighlighter::highlight(code, QStringLiteral("text")));
    QCOMPARE(SyntaxHighlighter::cacheCount(), 2);
    // The count limit holds.
    for (int i = 0; i < 320; ++i)
        SyntaxHighlighter::highlight(QString::number(i), QStringLiteral("js"));
    // The cache has been offered 322 different entries: the two above and the numbers 0 to 319. If
    // kCacheCountLimit is ever raised beyond that, the loop has to grow with it, or the count
    // never reaches the limit.
    QCOMPARE(SyntaxHighlighter::cacheCount(), SyntaxHighlighter::kCacheCountLimit);
}

void SyntaxHighlighterTest::colors()
{
    // Colours are written as 0xRRGGBB without alpha; QColor::fromRgb ignores the alpha part and
    // gives an opaque colour.
    struct Row {
        Kind kind;
        QRgb light;
        QRgb dark;
    };
    const Row rows[] = {
        {Kind::Keyword, 0xAD3DA4, 0xFC5FA3}, {Kind::String, 0xC41A16, 0xFC6A5D}, {Kind::Comment, 0x5A6672, 0x8E9BA8},
        {Kind::Number, 0x1C00CF, 0xD0BF69}, {Kind::Type, 0x0B4F79, 0x5DD8FF}, {Kind::Function, 0x326D74, 0x67B7A4},
        {Kind::Attribute, 0x7A5E00, 0xFD8F3F}, {Kind::Variable, 0x3E8087, 0x8BD0E6}, {Kind::Command, 0x326D74, 0x67B7A4},
        {Kind::Flag, 0x815F03, 0xD9C97C}, {Kind::Key, 0x0F68A0, 0x6BDFFF}, {Kind::Added, 0x1A7F37, 0x56D364},
        {Kind::Removed, 0xB91C27, 0xF47067}, {Kind::Hunk, 0x8250DF, 0xB083F0},
    };
    for (const Row &r : rows) {
        QCOMPARE(SyntaxHighlighter::color(r.kind, false), QColor::fromRgb(r.light));
        QCOMPARE(SyntaxHighlighter::color(r.kind, true), QColor::fromRgb(r.dark));
    }
    // Plain text has no colour of its own: an invalid QColor says so in both modes, and code that
    // paints tokens must check for it.
    QVERIFY(!SyntaxHighlighter::color(Kind::Plain, false).isValid());
    QVERIFY(!SyntaxHighlighter::color(Kind::Plain, true).isValid());
}

void SyntaxHighlighterTest::plainPiecesMerge()
{
    const auto spec = SyntaxHighlighter::spec(QStringLiteral("c"));
    const auto tokens = SyntaxHighlighter::tokenize(QStringLiteral("a + b;\n c"), *spec);
    // Names, operators, the semicolon and the line break all come out as one token, since none of
    // them has a kind in C. This keeps token lists short for code with little to colour.
    QCOMPARE(tokens.size(), 1);
    QCOMPARE(tokens.first().kind, Kind::Plain);
}

HALVERN_TEST(SyntaxHighlighterTest)
#include "SyntaxHighlighterTest.moc"
