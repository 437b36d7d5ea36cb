// The capability guesses of ModelOption: whether a model id names a reasoning or a vision model.

#include "model/values/ModelOption.h"

#include <QRegularExpression>

#include <array>

namespace halvern {

namespace {

// Plain case-sensitive substring search: the caller passes lowercased text, and the needles must
// be lowercase too or they never match.
bool containsAny(const QString &lowered, std::initializer_list<const char *> needles)
{
    for (const char *needle : needles)
        if (lowered.contains(QLatin1StringView(needle)))
            return true;
    return false;
}

// The patterns are searched for anywhere in the lowercased id, and the two-digit branch admits
// versions from 10 up. "gpt-10" and "claude-opus-5" match, "gpt-4o" does not; "deepseek-v3.1"
// matches but plain "deepseek-v3" does not.
const std::array<QRegularExpression, 3> &reasoningPatterns()
{
    // Compiled once; matching a const expression is safe from any thread.
    static const std::array<QRegularExpression, 3> patterns{
        QRegularExpression(QStringLiteral("gpt-([5-9]|\\d{2})"), QRegularExpression::UseUnicodePropertiesOption),
        QRegularExpression(QStringLiteral("claude-((sonnet|opus|haiku|fable)-)?([4-9]|\\d{2})"),
                           QRegularExpression::UseUnicodePropertiesOption),
        QRegularExpression(QStringLiteral("deepseek-v(3\\.[1-9]|[4-9]|\\d{2})"),
                           QRegularExpression::UseUnicodePropertiesOption),
    };
    return patterns;
}

} // namespace

// Splits at whatever is neither letter, number nor attached mark: "OpenAI/o3-mini" gives "openai",
// "o3", "mini", while "gpt-4o" gives "gpt", "4o".
QStringList ModelOption::idTokens(const QString &modelID)
{
    const QString lowered = modelID.toLower();
    QStringList tokens;
    QString current;
    // Works on whole code points, since a letter outside the basic plane takes two QChars and
    // neither half would count as a letter.
    const QList<uint> codePoints = lowered.toUcs4();
    for (const uint c : codePoints) {
        if (QChar::isLetterOrNumber(c)) {
            current.append(QChar::fromUcs4(c));
        } else if (!current.isEmpty() && QChar::isMark(c)) {
            // A combining mark belongs to the letter before it (one user-perceived character).
            current.append(QChar::fromUcs4(c));
        } else if (!current.isEmpty()) {
            tokens.append(current);
            current.clear();
        }
    }
    // The last run has no separator after it to push it into the list.
    if (!current.isEmpty())
        tokens.append(current);
    return tokens;
}

bool ModelOption::inferReasoningSupport(const QString &modelID)
{
    const QString lowered = modelID.toLower();
    if (containsAny(lowered, {"reason", "thinking", "deepseek-r", "gpt-5", "gemini-2.5", "gemini-3", "seed-2",
                              "claude-3-7", "claude-3.7", "claude-4", "claude-sonnet-4", "claude-opus-4",
                              "claude-haiku-4"}))
        return true;
    for (const QRegularExpression &pattern : reasoningPatterns())
        if (pattern.match(lowered).hasMatch())
            return true;
    // Names this short are compared as whole tokens, because a substring test would also hit
    // "foo1-chat" for "o1".
    const QStringList tokens = idTokens(modelID);
    return tokens.contains(QLatin1StringView("o1")) || tokens.contains(QLatin1StringView("o3"))
        || tokens.contains(QLatin1StringView("o4"));
}

bool ModelOption::inferVisionSupport(const QString &modelID)
{
    const QString lowered = modelID.toLower();
    if (containsAny(lowered, {"vision", "gpt-4o", "gpt-4.1", "gpt-4-turbo", "gpt-5", "claude-3", "claude-4",
                              "claude-sonnet", "claude-opus", "claude-haiku", "gemini", "grok-4", "grok-vision",
                              "seed-2", "llama-4", "pixtral", "gemma-3", "omni"}))
        return true;
    const QStringList tokens = idTokens(modelID);
    // A suffix test covers both "vl" standing alone and a fused form such as "qwen2vl".
    for (const QString &token : tokens)
        if (token.endsWith(QLatin1StringView("vl")))
            return true;
    // Must come before the "mini" test below: "o4-mini" counts as a vision model, "o3-mini" does
    // not.
    if (tokens.contains(QLatin1StringView("o4")))
        return true;
    // For o1 and o3, "mini" and "preview" variants are excluded: "o1" gives true, "o1-preview"
    // false. The substring list above has already answered, so an id containing "vision" never
    // gets this far.
    if (tokens.contains(QLatin1StringView("o3")) || tokens.contains(QLatin1StringView("o1"))) {
        if (tokens.contains(QLatin1StringView("mini")))
            return false;
        return !tokens.contains(QLatin1StringView("preview"));
    }
    return false;
}

} // namespace halvern
