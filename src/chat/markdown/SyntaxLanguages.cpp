#include "chat/markdown/SyntaxHighlighter.h"

#include <QHash>

// The language table: names onto language descriptions, with their keyword lists.

namespace halvern {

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

} // namespace halvern
