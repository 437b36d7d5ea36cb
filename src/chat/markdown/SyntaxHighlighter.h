#pragma once

#include <QColor>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

namespace halvern {

// Colours the code of fenced blocks: a table of language names onto a few language
// descriptions, one hand-written scanner per family. Results are cached as tokens; colours are
// chosen when the tokens are drawn, so a cached result follows the light/dark appearance.
class SyntaxHighlighter {
public:
    enum class Kind {
        Plain, Keyword, String, Comment, Number, Type, Function, Attribute, Variable, Command, Flag, Key,
        Added, Removed, Hunk,
    };

    struct Token {
        QString text;
        Kind kind = Kind::Plain;
        bool operator==(const Token &) const = default;
    };
    using Tokens = QList<Token>;

    struct Spec {
        enum class Family { Code, Shell, Json, Diff, Markup, Css };
        Family family = Family::Code;
        QStringList lineComments;
        std::optional<std::pair<QString, QString>> blockComment;
        QString quotes; // the characters that open a string
        bool tripleQuotes = false;
        std::shared_ptr<const QSet<QString>> keywords;
        QSet<QString> literals;
        bool capitalizedTypes = false;
        bool attributes = false;
        bool caseInsensitiveKeywords = false;
    };

    // Longest code (in characters) that is coloured.
    static constexpr qsizetype kMaxCharacters = 30000;
    static constexpr qsizetype kCacheCountLimit = 300;
    static constexpr qint64 kCacheCostLimit = 8 * 1024 * 1024;

    // The tokens of `code` in `language` (the fence's info text as written), or nothing when
    // the language is unknown or the code is too long to colour.
    static std::shared_ptr<const Tokens> highlight(const QString &code, const QString &language);
    static std::optional<Spec> spec(const QString &language);
    static Tokens tokenize(const QString &code, const Spec &spec);
    // The colour of a token kind in the light or dark appearance; invalid for plain.
    static QColor color(Kind kind, bool dark);

    // Cache figures for tests.
    static qsizetype cacheCount();
    static bool isCached(const QString &code, const QString &language);
    static void clearCache();
};

} // namespace halvern
