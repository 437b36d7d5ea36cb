#include "chat/markdown/SyntaxHighlighter.h"

#include "chat/markdown/BoundedCache.h"
#include "chat/markdown/TextUnits.h"

#include <QHash>

#include <vector>

namespace halvern {

using namespace textunits;
using Kind = SyntaxHighlighter::Kind;
using Family = SyntaxHighlighter::Spec::Family;

namespace {

constexpr const char *kShellKeywords[] = {
    "if", "then", "else", "elif", "fi", "for", "in", "do", "done", "while", "until", "case", "esac",
    "function", "return", "export", "local", "readonly", "declare", "source", "alias", "unset", "set", "time",
    "select", "sudo",
};

constexpr const char *kSwiftKeywords[] = {
    "actor", "any", "as", "associatedtype", "async", "await", "break", "case", "catch", "class", "continue",
    "convenience", "default", "defer", "deinit", "didSet", "do", "dynamic", "else", "enum", "extension",
    "fallthrough", "fileprivate", "final", "for", "func", "get", "guard", "if", "import", "in", "indirect",
    "init", "inout", "internal", "is", "isolated", "lazy", "let", "mutating", "nonisolated", "nonmutating",
    "open", "operator", "override", "private", "protocol", "public", "repeat", "required", "rethrows",
    "return", "set", "some", "static", "struct", "subscript", "switch", "throw", "throws", "try", "typealias",
    "unowned", "var", "weak", "where", "while", "willSet", "consuming", "borrowing",
};

constexpr const char *kPythonKeywords[] = {
    "and", "as", "assert", "async", "await", "break", "class", "continue", "def", "del", "elif", "else",
    "except", "finally", "for", "from", "global", "if", "import", "in", "is", "lambda", "match", "case",
    "nonlocal", "not", "or", "pass", "raise", "return", "try", "while", "with", "yield", "print",
};

constexpr const char *kJavascriptKeywords[] = {
    "abstract", "as", "async", "await", "break", "case", "catch", "class", "const", "constructor", "continue",
    "debugger", "declare", "default", "delete", "do", "else", "enum", "export", "extends", "finally", "for",
    "from", "function", "get", "if", "implements", "import", "in", "instanceof", "interface", "keyof", "let",
    "module", "namespace", "new", "of", "private", "protected", "public", "readonly", "return", "set",
    "static", "super", "switch", "throw", "try", "type", "typeof", "var", "void", "while", "with", "yield",
    "satisfies",
};

constexpr const char *kGoKeywords[] = {
    "break", "case", "chan", "const", "continue", "default", "defer", "else", "fallthrough", "for", "func",
    "go", "goto", "if", "import", "interface", "map", "package", "range", "return", "select", "struct",
    "switch", "type", "var",
};

constexpr const char *kRustKeywords[] = {
    "as", "async", "await", "break", "const", "continue", "crate", "dyn", "else", "enum", "extern", "fn",
    "for", "if", "impl", "in", "let", "loop", "match", "mod", "move", "mut", "pub", "ref", "return", "static",
    "struct", "super", "trait", "type", "unsafe", "use", "where", "while",
};

constexpr const char *kJavaKeywords[] = {
    "abstract", "async", "await", "break", "case", "catch", "class", "const", "continue", "data", "default",
    "do", "else", "enum", "extends", "final", "finally", "for", "fun", "if", "implements", "import", "in",
    "instanceof", "interface", "internal", "is", "lateinit", "let", "new", "object", "override", "package",
    "private", "protected", "public", "return", "sealed", "static", "switch", "synchronized", "throw",
    "throws", "try", "val", "var", "void", "when", "while", "using", "namespace", "readonly", "string", "int",
    "bool", "double", "float", "long",
};

constexpr const char *kCKeywords[] = {
    "auto", "break", "case", "char", "class", "const", "constexpr", "continue", "default", "delete", "do",
    "double", "else", "enum", "extern", "float", "for", "goto", "if", "include", "inline", "int", "long",
    "namespace", "new", "private", "protected", "public", "register", "return", "short", "signed", "sizeof",
    "static", "struct", "switch", "template", "this", "typedef", "typename", "union", "unsigned", "using",
    "virtual", "void", "volatile", "while", "define", "ifdef", "ifndef", "endif", "pragma", "import",
    "interface", "implementation", "property", "end",
};

constexpr const char *kRubyKeywords[] = {
    "alias", "and", "begin", "break", "case", "class", "def", "defined?", "do", "else", "elsif", "end",
    "ensure", "for", "if", "in", "module", "next", "not", "or", "redo", "require", "rescue", "retry",
    "return", "then", "unless", "until", "when", "while", "yield", "puts", "attr_accessor", "attr_reader",
};

constexpr const char *kPhpKeywords[] = {
    "abstract", "array", "as", "break", "case", "catch", "class", "const", "continue", "default", "do",
    "echo", "else", "elseif", "extends", "final", "for", "foreach", "function", "if", "implements", "include",
    "interface", "namespace", "new", "private", "protected", "public", "require", "return", "static",
    "switch", "throw", "try", "use", "while",
};

constexpr const char *kSqlKeywords[] = {
    "select", "from", "where", "and", "or", "not", "insert", "into", "values", "update", "set", "delete",
    "create", "table", "drop", "alter", "add", "index", "primary", "key", "foreign", "references", "join",
    "left", "right", "inner", "outer", "on", "as", "group", "by", "order", "having", "limit", "offset",
    "distinct", "union", "all", "case", "when", "then", "else", "end", "is", "in", "like", "between",
    "exists", "default", "unique", "with", "integer", "int", "text", "varchar", "boolean", "timestamp",
    "begin", "commit", "rollback", "asc", "desc", "count",
};

constexpr const char *kDockerfileKeywords[] = {
    "from", "run", "cmd", "label", "expose", "env", "add", "copy", "entrypoint", "volume", "user", "workdir",
    "arg", "onbuild", "stopsignal", "healthcheck", "shell", "as",
};

template<size_t N>
std::shared_ptr<const QSet<QString>> keywordSet(const char *const (&words)[N])
{
    auto set = std::make_shared<QSet<QString>>();
    set->reserve(qsizetype(N));
    for (const char *w : words)
        set->insert(QString::fromLatin1(w));
    return set;
}

// Built once per process on first use of their language.
#define HALVERN_KEYWORDS(name, list)                                                                      \
    const std::shared_ptr<const QSet<QString>> &name()                                                   \
    {                                                                                                      \
        static const std::shared_ptr<const QSet<QString>> set = keywordSet(list);                        \
        return set;                                                                                        \
    }
HALVERN_KEYWORDS(shellKeywords, kShellKeywords)
HALVERN_KEYWORDS(swiftKeywords, kSwiftKeywords)
HALVERN_KEYWORDS(pythonKeywords, kPythonKeywords)
HALVERN_KEYWORDS(javascriptKeywords, kJavascriptKeywords)
HALVERN_KEYWORDS(goKeywords, kGoKeywords)
HALVERN_KEYWORDS(rustKeywords, kRustKeywords)
HALVERN_KEYWORDS(javaKeywords, kJavaKeywords)
HALVERN_KEYWORDS(cKeywords, kCKeywords)
HALVERN_KEYWORDS(rubyKeywords, kRubyKeywords)
HALVERN_KEYWORDS(phpKeywords, kPhpKeywords)
HALVERN_KEYWORDS(sqlKeywords, kSqlKeywords)
HALVERN_KEYWORDS(dockerfileKeywords, kDockerfileKeywords)
#undef HALVERN_KEYWORDS

QSet<QString> words(std::initializer_list<const char *> list)
{
    QSet<QString> set;
    for (const char *w : list)
        set.insert(QString::fromLatin1(w));
    return set;
}

enum Flag { Triple = 1, Types = 2, Attributes = 4, CaseInsensitive = 8 };

SyntaxHighlighter::Spec makeSpec(Family family, QStringList lineComments, std::optional<std::pair<QString, QString>> block,
                                 QString quotes, int flags, std::shared_ptr<const QSet<QString>> keywords,
                                 QSet<QString> literals)
{
    SyntaxHighlighter::Spec spec;
    spec.family = family;
    spec.lineComments = std::move(lineComments);
    spec.blockComment = std::move(block);
    spec.quotes = std::move(quotes);
    spec.tripleQuotes = flags & Triple;
    spec.capitalizedTypes = flags & Types;
    spec.attributes = flags & Attributes;
    spec.caseInsensitiveKeywords = flags & CaseInsensitive;
    spec.keywords = keywords ? std::move(keywords) : std::make_shared<const QSet<QString>>();
    spec.literals = std::move(literals);
    return spec;
}

enum class Language { Shell, Swift, Python, JavaScript, Json, Go, Rust, Java, C, Ruby, Php, Sql, Config, Markup, Css, Diff, Dockerfile };

const QHash<QString, Language> &languageTable()
{
    static const QHash<QString, Language> table = [] {
        QHash<QString, Language> t;
        auto add = [&t](std::initializer_list<const char *> names, Language language) {
            for (const char *n : names)
                t.insert(QString::fromUtf8(n), language);
        };
        add({"bash", "sh", "zsh", "shell", "console", "terminal", "fish", "ksh"}, Language::Shell);
        add({"swift"}, Language::Swift);
        add({"python", "py", "python3"}, Language::Python);
        add({"javascript", "js", "jsx", "mjs", "cjs", "typescript", "ts", "tsx", "node"}, Language::JavaScript);
        add({"json", "jsonc", "json5"}, Language::Json);
        add({"go", "golang"}, Language::Go);
        add({"rust", "rs"}, Language::Rust);
        add({"java", "kotlin", "kt", "kts", "scala", "dart", "csharp", "cs", "c#"}, Language::Java);
        add({"c", "h", "cpp", "c++", "cc", "hpp", "objc", "objective-c", "objectivec", "m", "mm"}, Language::C);
        add({"ruby", "rb"}, Language::Ruby);
        add({"php"}, Language::Php);
        add({"sql", "mysql", "postgresql", "postgres", "sqlite"}, Language::Sql);
        add({"yaml", "yml", "toml", "ini", "conf", "properties", "env", "dotenv"}, Language::Config);
        add({"html", "xml", "svg", "vue", "xhtml", "plist"}, Language::Markup);
        add({"css", "scss", "less", "sass"}, Language::Css);
        add({"diff", "patch"}, Language::Diff);
        add({"dockerfile", "docker"}, Language::Dockerfile);
        return t;
    }();
    return table;
}

SyntaxHighlighter::Spec specFor(Language language)
{
    const QString dq = QStringLiteral("\"");
    const QString dqSq = QStringLiteral("\"'");
    const auto cBlock = std::pair{QStringLiteral("/*"), QStringLiteral("*/")};
    const QStringList slashes{QStringLiteral("//")};
    const QStringList hash{QStringLiteral("#")};
    switch (language) {
    case Language::Shell:
        return makeSpec(Family::Shell, hash, std::nullopt, dqSq, 0, shellKeywords(), {});
    case Language::Swift:
        return makeSpec(Family::Code, slashes, cBlock, dq, Triple | Types | Attributes, swiftKeywords(),
                        words({"true", "false", "nil", "self", "Self", "super"}));
    case Language::Python:
        return makeSpec(Family::Code, hash, std::nullopt, dqSq, Triple | Types | Attributes, pythonKeywords(),
                        words({"True", "False", "None", "self", "cls"}));
    case Language::JavaScript:
        return makeSpec(Family::Code, slashes, cBlock, QStringLiteral("\"'`"), Types | Attributes, javascriptKeywords(),
                        words({"true", "false", "null", "undefined", "this", "NaN"}));
    case Language::Json:
        return makeSpec(Family::Json, slashes, std::nullopt, dq, 0, nullptr, words({"true", "false", "null"}));
    case Language::Go:
        return makeSpec(Family::Code, slashes, cBlock, QStringLiteral("\"'`"), Types | Attributes, goKeywords(),
                        words({"true", "false", "nil", "iota"}));
    case Language::Rust:
        return makeSpec(Family::Code, slashes, cBlock, dq, Types | Attributes, rustKeywords(),
                        words({"true", "false", "self", "Self", "None", "Some", "Ok", "Err"}));
    case Language::Java:
        return makeSpec(Family::Code, slashes, cBlock, dqSq, Types | Attributes, javaKeywords(),
                        words({"true", "false", "null", "this", "super"}));
    case Language::C:
        return makeSpec(Family::Code, slashes, cBlock, dqSq, Types | Attributes, cKeywords(),
                        words({"true", "false", "NULL", "nullptr", "nil", "YES", "NO", "self"}));
    case Language::Ruby:
        return makeSpec(Family::Code, hash, std::nullopt, dqSq, Types, rubyKeywords(), words({"true", "false", "nil", "self"}));
    case Language::Php:
        return makeSpec(Family::Code, {QStringLiteral("//"), QStringLiteral("#")}, cBlock, dqSq, Types | Attributes, phpKeywords(),
                        words({"true", "false", "null", "TRUE", "FALSE", "NULL"}));
    case Language::Sql:
        return makeSpec(Family::Code, {QStringLiteral("--")}, cBlock, QStringLiteral("'\""), CaseInsensitive, sqlKeywords(),
                        words({"true", "false", "null"}));
    case Language::Config:
        return makeSpec(Family::Json, hash, std::nullopt, dqSq, 0, nullptr,
                        words({"true", "false", "null", "yes", "no", "on", "off", "~"}));
    case Language::Markup:
        return makeSpec(Family::Markup, {}, std::pair{QStringLiteral("<!--"), QStringLiteral("-->")}, dqSq, 0, nullptr, {});
    case Language::Css:
        return makeSpec(Family::Css, slashes, cBlock, dqSq, Attributes, nullptr, {});
    case Language::Diff:
        return makeSpec(Family::Diff, {}, std::nullopt, dqSq, Types | Attributes, nullptr, {});
    case Language::Dockerfile:
        return makeSpec(Family::Shell, hash, std::nullopt, dqSq, CaseInsensitive, dockerfileKeywords(), {});
    }
    return {};
}

BoundedCache<QString, SyntaxHighlighter::Tokens> &cache()
{
    static BoundedCache<QString, SyntaxHighlighter::Tokens> instance(SyntaxHighlighter::kCacheCountLimit,
                                                                     SyntaxHighlighter::kCacheCostLimit);
    return instance;
}

QString cacheKey(const QString &code, const QString &language)
{
    QString key;
    key.reserve(language.size() + 1 + code.size());
    key.append(language);
    key.append(QChar(0));
    key.append(code);
    return key;
}

} // namespace

namespace {

constexpr char32_t kMulti = 0xFFFFFFFF; // a character of several code points

// One forward pass over the characters of the code.
class Tokenizer {
public:
    Tokenizer(const QString &code, const SyntaxHighlighter::Spec &spec) : m_code(code), m_spec(spec)
    {
        m_starts = graphemeStarts(code);
        m_n = qsizetype(m_starts.size()) - 1;
        m_key.resize(size_t(m_n));
        m_first.resize(size_t(m_n));
        for (qsizetype i = 0; i < m_n; ++i) {
            const qsizetype s = m_starts[size_t(i)];
            const qsizetype len = m_starts[size_t(i) + 1] - s;
            const char32_t cp = codePointAt(code, s);
            m_first[size_t(i)] = cp;
            if (len == codePointLength(code, s))
                m_key[size_t(i)] = cp;
            else if (len == 2 && code[s] == QLatin1Char('\r') && code[s + 1] == QLatin1Char('\n'))
                m_key[size_t(i)] = '\n'; // a CRLF ends a line like a lone LF
            else
                m_key[size_t(i)] = kMulti;
        }
    }

    SyntaxHighlighter::Tokens run();

private:
    // Characters.
    bool is(qsizetype i, char32_t c) const { return i >= 0 && i < m_n && m_key[size_t(i)] == c; }
    bool isOneOf(qsizetype i, const char *set) const
    {
        if (i < 0 || i >= m_n)
            return false;
        const char32_t k = m_key[size_t(i)];
        for (const char *p = set; *p; ++p) {
            if (k == char32_t(uchar(*p)))
                return true;
        }
        return false;
    }
    bool letter(qsizetype i) const { return isLetter(m_first[size_t(i)]); }
    bool number(qsizetype i) const { return isNumber(m_first[size_t(i)]); }
    bool whitespace(qsizetype i) const { return isWhitespace(m_first[size_t(i)]); }
    bool asciiDigit(qsizetype i) const { return m_key[size_t(i)] < 0x80 && isAsciiDigit(m_key[size_t(i)]); }
    bool hexDigit(qsizetype i) const { return m_key[size_t(i)] < 0x80 && isHexDigit(m_key[size_t(i)]); }
    bool identChar(qsizetype i) const { return letter(i) || number(i) || is(i, '_'); }
    bool matchesAt(qsizetype i, const QString &marker) const
    {
        if (i + marker.size() > m_n)
            return false;
        for (qsizetype k = 0; k < marker.size(); ++k) {
            if (!is(i + k, marker[k].unicode()))
                return false;
        }
        return true;
    }
    QString text(qsizetype from, qsizetype to) const
    {
        const qsizetype a = m_starts[size_t(from)];
        return m_code.mid(a, m_starts[size_t(to)] - a);
    }
    bool wordStart(qsizetype i) const { return i == 0 || whitespace(i - 1) || isOneOf(i - 1, "(;|&"); }
    qsizetype nextNonSpace(qsizetype j) const
    {
        while (j < m_n && is(j, ' '))
            ++j;
        return j;
    }

    // Emitting: plain pieces gather into one token; other kinds are appended as they come.
    void put(qsizetype from, qsizetype to, Kind kind)
    {
        if (kind == Kind::Plain) {
            if (m_pendingFrom < 0)
                m_pendingFrom = from;
            m_pendingTo = to;
            return;
        }
        flushPlain();
        m_tokens.append({text(from, to), kind});
    }
    void flushPlain()
    {
        if (m_pendingFrom >= 0 && m_pendingTo > m_pendingFrom)
            m_tokens.append({text(m_pendingFrom, m_pendingTo), Kind::Plain});
        m_pendingFrom = -1;
    }

    qsizetype scanString(qsizetype i, bool tripleAllowed) const;
    void emitString(qsizetype i, qsizetype end, char32_t quote);
    qsizetype shellRules(qsizetype i);
    qsizetype markupRules(qsizetype i);
    qsizetype cssRules(qsizetype i);
    qsizetype codeRules(qsizetype i);
    void diff();

    const QString &m_code;
    const SyntaxHighlighter::Spec &m_spec;
    std::vector<qsizetype> m_starts;
    std::vector<char32_t> m_key;
    std::vector<char32_t> m_first;
    qsizetype m_n = 0;
    SyntaxHighlighter::Tokens m_tokens;
    qsizetype m_pendingFrom = -1;
    qsizetype m_pendingTo = -1;
    bool m_commandPosition = true;
    bool m_bareKey = true;
    bool m_quotedKey = true;
};

qsizetype Tokenizer::scanString(qsizetype i, bool tripleAllowed) const
{
    const char32_t q = m_key[size_t(i)];
    const bool triple = tripleAllowed && i + 2 < m_n && is(i + 1, q) && is(i + 2, q);
    qsizetype j = triple ? i + 3 : i + 1;
    while (j < m_n) {
        if (is(j, '\\')) {
            j += 2;
            continue;
        }
        if (triple) {
            if (is(j, q) && j + 2 < m_n && is(j + 1, q) && is(j + 2, q))
                return j + 3;
            ++j;
            continue;
        }
        if (is(j, q))
            return j + 1;
        if (is(j, '\n') && q != '`')
            return j;
        ++j;
    }
    return std::min(j, m_n);
}

void Tokenizer::emitString(qsizetype i, qsizetype end, char32_t quote)
{
    switch (m_spec.family) {
    case Family::Shell: {
        if (quote != '"') {
            put(i, end, Kind::String);
            break;
        }
        qsizetype stretch = i;
        qsizetype k = i;
        while (k < end) {
            if (is(k, '$') && k + 1 < end && (is(k + 1, '{') || letter(k + 1) || is(k + 1, '_'))) {
                qsizetype e;
                if (is(k + 1, '{')) {
                    e = k + 2;
                    while (e < end && !is(e, '}'))
                        ++e;
                    e = e < end ? e + 1 : end;
                } else {
                    e = k + 1;
                    while (e < end && identChar(e))
                        ++e;
                }
                if (k > stretch)
                    put(stretch, k, Kind::String);
                put(k, e, Kind::Variable);
                stretch = k = e;
                continue;
            }
            ++k;
        }
        if (end > stretch)
            put(stretch, end, Kind::String);
        break;
    }
    case Family::Json: {
        const qsizetype next = nextNonSpace(end);
        const bool key = m_quotedKey && next < m_n && is(next, ':');
        put(i, end, key ? Kind::Key : Kind::String);
        m_bareKey = m_quotedKey;
        break;
    }
    default:
        put(i, end, Kind::String);
        break;
    }
    m_commandPosition = false;
}

qsizetype Tokenizer::shellRules(qsizetype i)
{
    if (is(i, '$')) {
        qsizetype e = i + 1;
        if (i + 1 < m_n) {
            if (is(i + 1, '{')) {
                e = i + 2;
                while (e < m_n && !is(e, '}'))
                    ++e;
                e = e < m_n ? e + 1 : m_n;
            } else if (is(i + 1, '(')) {
                put(i, i + 2, Kind::Variable);
                m_commandPosition = true;
                return i + 2;
            } else if (letter(i + 1) || number(i + 1) || is(i + 1, '_') || isOneOf(i + 1, "?#@*!")) {
                e = i + 2;
                while (e < m_n && identChar(e))
                    ++e;
            }
        }
        put(i, e, Kind::Variable);
        m_commandPosition = false;
        return e;
    }
    if (isOneOf(i, "|;&(")) {
        put(i, i + 1, Kind::Plain);
        m_commandPosition = true;
        return i + 1;
    }
    if (whitespace(i)) {
        put(i, i + 1, Kind::Plain);
        return i + 1;
    }
    static const char *const separators = "|;&()\"'`$";
    qsizetype e = i + 1;
    if (!isOneOf(i, separators)) {
        while (e < m_n && !whitespace(e) && !isOneOf(e, separators))
            ++e;
    }
    const QString word = text(i, e);
    const QString lower = word.toLower();
    Kind kind = Kind::Plain;
    if (m_spec.keywords->contains(m_spec.caseInsensitiveKeywords ? lower : word))
        kind = Kind::Keyword;
    else if (m_commandPosition && !word.contains(QLatin1Char('=')) && (letter(i) || is(i, '_') || isOneOf(i, "./~+@")))
        kind = Kind::Command;
    else if (is(i, '-') && wordStart(i) && e - i >= 2)
        kind = Kind::Flag;
    else {
        bool digits = true;
        for (qsizetype k = i; k < e && digits; ++k)
            digits = asciiDigit(k);
        if (digits)
            kind = Kind::Number;
    }
    put(i, e, kind);
    static const QSet<QString> openers = {
        QStringLiteral("if"), QStringLiteral("then"), QStringLiteral("do"), QStringLiteral("else"),
        QStringLiteral("elif"), QStringLiteral("while"), QStringLiteral("until"), QStringLiteral("!"),
        QStringLiteral("time"), QStringLiteral("sudo"), QStringLiteral("exec"), QStringLiteral("xargs"),
        QStringLiteral("env"),
    };
    m_commandPosition = kind == Kind::Keyword && openers.contains(lower);
    return e;
}

qsizetype Tokenizer::markupRules(qsizetype i)
{
    if (!is(i, '<')) {
        put(i, i + 1, Kind::Plain);
        return i + 1;
    }
    qsizetype j = i + 1;
    if (isOneOf(j, "/!?"))
        ++j;
    put(i, j, Kind::Plain);
    auto nameChar = [this](qsizetype k) { return letter(k) || number(k) || isOneOf(k, "_-:"); };
    qsizetype e = j;
    while (e < m_n && nameChar(e))
        ++e;
    put(j, e, Kind::Keyword);
    qsizetype k = e;
    while (k < m_n) {
        if (is(k, '>')) {
            put(k, k + 1, Kind::Plain);
            return k + 1;
        }
        if (is(k, '"') || is(k, '\'')) {
            const char32_t q = m_key[size_t(k)];
            qsizetype v = k + 1;
            while (v < m_n && !is(v, q))
                ++v;
            v = v < m_n ? v + 1 : m_n;
            put(k, v, Kind::String);
            k = v;
            continue;
        }
        if (letter(k) || is(k, '_')) {
            qsizetype v = k + 1;
            while (v < m_n && nameChar(v))
                ++v;
            put(k, v, Kind::Attribute);
            k = v;
            continue;
        }
        put(k, k + 1, Kind::Plain);
        ++k;
    }
    return k;
}

qsizetype Tokenizer::cssRules(qsizetype i)
{
    if (is(i, '"') || is(i, '\'')) {
        const qsizetype end = scanString(i, false);
        put(i, end, Kind::String);
        m_commandPosition = false;
        return end;
    }
    if (asciiDigit(i) || (is(i, '.') && i + 1 < m_n && asciiDigit(i + 1))) {
        qsizetype e = i + 1;
        while (e < m_n && (number(e) || is(e, '.') || letter(e) || is(e, '%')))
            ++e;
        put(i, e, Kind::Number);
        return e;
    }
    if (isOneOf(i, "#.@_-") || letter(i)) {
        qsizetype e = i + 1;
        while (e < m_n && (identChar(e) || is(e, '-')))
            ++e;
        const qsizetype next = nextNonSpace(e);
        Kind kind = Kind::Plain;
        if (is(i, '@'))
            kind = Kind::Keyword;
        else if (next < m_n && is(next, ':'))
            kind = Kind::Key;
        else if (is(i, '#') || is(i, '.'))
            kind = Kind::Type;
        put(i, e, kind);
        return e;
    }
    put(i, i + 1, Kind::Plain);
    return i + 1;
}

qsizetype Tokenizer::codeRules(qsizetype i)
{
    if (asciiDigit(i) && (i == 0 || !identChar(i - 1))) {
        qsizetype e = i;
        while (e < m_n) {
            if (is(e, '.')) {
                if (e + 1 < m_n && !number(e + 1))
                    break;
                ++e;
                continue;
            }
            if (hexDigit(e) || isOneOf(e, "_xX")) {
                ++e;
                continue;
            }
            break;
        }
        put(i, e, Kind::Number);
        return e;
    }
    if (m_spec.attributes && is(i, '@') && i + 1 < m_n && (letter(i + 1) || is(i + 1, '_'))) {
        qsizetype e = i + 1;
        while (e < m_n && (identChar(e) || is(e, '.')))
            ++e;
        put(i, e, Kind::Attribute);
        return e;
    }
    if (letter(i) || is(i, '_')) {
        qsizetype e = i + 1;
        while (e < m_n && identChar(e))
            ++e;
        const QString word = text(i, e);
        const qsizetype next = nextNonSpace(e);
        const bool hasNext = next < m_n;
        Kind kind = Kind::Plain;
        if (m_spec.family == Family::Json && m_bareKey && hasNext && (is(next, ':') || is(next, '=')))
            kind = Kind::Key;
        else if (m_spec.keywords->contains(m_spec.caseInsensitiveKeywords ? word.toLower() : word))
            kind = Kind::Keyword;
        else if (m_spec.literals.contains(word))
            kind = Kind::Keyword;
        else if (hasNext && is(next, '('))
            kind = Kind::Function;
        else if (m_spec.capitalizedTypes && isUppercase(m_first[size_t(i)]) && e - i > 1)
            kind = Kind::Type;
        put(i, e, kind);
        return e;
    }
    put(i, i + 1, Kind::Plain);
    if (is(i, ':') || is(i, '=')) {
        m_bareKey = m_quotedKey = false;
    } else if (m_spec.family == Family::Json && (is(i, ',') || is(i, '{'))) {
        m_bareKey = m_quotedKey = true;
    }
    return i + 1;
}

void Tokenizer::diff()
{
    qsizetype start = 0;
    while (true) {
        const qsizetype nl = m_code.indexOf(QLatin1Char('\n'), start);
        const QString line = m_code.mid(start, nl < 0 ? -1 : nl - start);
        Kind kind = Kind::Plain;
        if (line.startsWith(QLatin1String("+++")) || line.startsWith(QLatin1String("---")))
            kind = Kind::Comment;
        else if (line.startsWith(QLatin1Char('+')))
            kind = Kind::Added;
        else if (line.startsWith(QLatin1Char('-')))
            kind = Kind::Removed;
        else if (line.startsWith(QLatin1String("@@")))
            kind = Kind::Hunk;
        m_tokens.append({line, kind});
        if (nl < 0)
            break;
        m_tokens.append({QStringLiteral("\n"), Kind::Plain});
        start = nl + 1;
    }
}

SyntaxHighlighter::Tokens Tokenizer::run()
{
    if (m_spec.family == Family::Diff) {
        diff();
        return m_tokens;
    }
    qsizetype i = 0;
    while (i < m_n) {
        if (is(i, '\n')) {
            put(i, i + 1, Kind::Plain);
            ++i;
            m_commandPosition = m_bareKey = m_quotedKey = true;
            continue;
        }
        if (m_spec.blockComment && matchesAt(i, m_spec.blockComment->first)) {
            const QString &close = m_spec.blockComment->second;
            qsizetype j = i + m_spec.blockComment->first.size();
            qsizetype end = m_n;
            for (; j + close.size() <= m_n; ++j) {
                if (matchesAt(j, close)) {
                    end = j + close.size();
                    break;
                }
            }
            put(i, end, Kind::Comment);
            i = end;
            continue;
        }
        bool markerMatched = false;
        bool shellHash = false;
        for (const QString &marker : m_spec.lineComments) {
            if (!matchesAt(i, marker))
                continue;
            markerMatched = true;
            shellHash = marker == QLatin1String("#") && m_spec.family == Family::Shell && !wordStart(i);
            break;
        }
        if (markerMatched && !shellHash) {
            qsizetype end = i;
            while (end < m_n && !is(end, '\n'))
                ++end;
            put(i, end, Kind::Comment);
            i = end;
            continue;
        }
        if (!markerMatched && m_spec.family == Family::Css) {
            i = cssRules(i);
            continue;
        }
        if (!markerMatched && m_spec.family == Family::Markup) {
            i = markupRules(i);
            continue;
        }
        if (!shellHash && m_key[size_t(i)] < 0x80 && m_spec.quotes.contains(QChar(char16_t(m_key[size_t(i)])))) {
            const qsizetype end = scanString(i, m_spec.tripleQuotes);
            emitString(i, end, m_key[size_t(i)]);
            i = end;
            continue;
        }
        if (m_spec.family == Family::Shell)
            i = shellRules(i);
        else
            i = codeRules(i);
    }
    flushPlain();
    return m_tokens;
}

} // namespace

std::optional<SyntaxHighlighter::Spec> SyntaxHighlighter::spec(const QString &language)
{
    const QString lower = language.toLower();
    QString name;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= lower.size(); ++i) {
        if (i == lower.size() || lower[i] == QLatin1Char(' ') || lower[i] == QLatin1Char('{')) {
            if (i > start) {
                name = lower.mid(start, i - start);
                break;
            }
            start = i + 1;
        }
    }
    const auto it = languageTable().constFind(name);
    if (it == languageTable().constEnd())
        return std::nullopt;
    return specFor(it.value());
}

SyntaxHighlighter::Tokens SyntaxHighlighter::tokenize(const QString &code, const Spec &spec)
{
    Tokenizer tokenizer(code, spec);
    return tokenizer.run();
}

std::shared_ptr<const SyntaxHighlighter::Tokens> SyntaxHighlighter::highlight(const QString &code, const QString &language)
{
    if (code.size() > kMaxCharacters && graphemeCount(code, kMaxCharacters) > kMaxCharacters)
        return nullptr;
    const std::optional<Spec> languageSpec = spec(language);
    if (!languageSpec)
        return nullptr;
    const QString key = cacheKey(code, language);
    if (auto cached = cache().find(key))
        return cached;
    auto tokens = std::make_shared<const Tokens>(tokenize(code, *languageSpec));
    cache().insert(key, tokens, utf8Length(code));
    return tokens;
}

QColor SyntaxHighlighter::color(Kind kind, bool dark)
{
    auto pick = [dark](QRgb light, QRgb darkValue) { return QColor::fromRgb(dark ? darkValue : light); };
    switch (kind) {
    case Kind::Plain: return {};
    case Kind::Keyword: return pick(0xAD3DA4, 0xFC5FA3);
    case Kind::String: return pick(0xC41A16, 0xFC6A5D);
    case Kind::Comment: return pick(0x5A6672, 0x8E9BA8);
    case Kind::Number: return pick(0x1C00CF, 0xD0BF69);
    case Kind::Type: return pick(0x0B4F79, 0x5DD8FF);
    case Kind::Function: return pick(0x326D74, 0x67B7A4);
    case Kind::Attribute: return pick(0x7A5E00, 0xFD8F3F);
    case Kind::Variable: return pick(0x3E8087, 0x8BD0E6);
    case Kind::Command: return pick(0x326D74, 0x67B7A4);
    case Kind::Flag: return pick(0x815F03, 0xD9C97C);
    case Kind::Key: return pick(0x0F68A0, 0x6BDFFF);
    case Kind::Added: return pick(0x1A7F37, 0x56D364);
    case Kind::Removed: return pick(0xB91C27, 0xF47067);
    case Kind::Hunk: return pick(0x8250DF, 0xB083F0);
    }
    return {};
}

qsizetype SyntaxHighlighter::cacheCount() { return cache().count(); }

bool SyntaxHighlighter::isCached(const QString &code, const QString &language)
{
    return cache().contains(cacheKey(code, language));
}

void SyntaxHighlighter::clearCache() { cache().clear(); }

} // namespace halvern
