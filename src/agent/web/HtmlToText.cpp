/*
 * Turns HTML into light plain text by running a fixed list of ICU regular expressions over it,
 * without building a document tree. htmlToText() applies the markup steps, decodes character
 * references, then folds white space, and that order matters because each stage relies on what the
 * one before has removed or produced. The compiled patterns are built once and shared between
 * calls, while matchers are made per call. A search that exceeds its work limit in a step ends the
 * conversion with HtmlTooComplexError, so callers get a whole result or an exception.
 */
#include "agent/web/HtmlToText.h"

#include <QHash>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <array>
#include <cctype>
#include <memory>
#include <vector>

namespace halvern {

namespace {

// Work one search of an expression may take (ICU's units of some thousand engine steps, about
// a second here). A search on an ordinary page takes a tiny fraction of it; only pages whose
// openings never end make a search scan to the end again and again.
constexpr int32_t kStepLimit = 3000;

// Both string types hold UTF-16, so the units are copied as they are, and an offset in one is the
// same offset in the other. decodeHTMLEntities() depends on that.
icu::UnicodeString toIcu(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

// The length is passed because ICU's buffer need not end in a zero.
QString fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// The patterns are constants of this file, so a failure to compile is a programming error and is
// asserted instead of reported.
std::unique_ptr<icu::RegexPattern> compile(const QString &pattern, bool caseInsensitive)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError {};
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(toIcu(pattern), caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, parseError, status));
    Q_ASSERT(U_SUCCESS(status));
    return compiled;
}

// One fixed replacement step; the replacement texts hold no "$" or "\", so ICU copies them.
struct Step {
    std::unique_ptr<icu::RegexPattern> pattern;
    icu::UnicodeString replacement;
};

// Order matters here. Elements dropped with their content go first, while their tags are still
// there to mark where they end, and the catch-all that deletes any remaining tag goes last, or it
// would remove the tags that become headings, list marks and line breaks.
std::vector<Step> buildSteps()
{
    std::vector<Step> steps;
    const auto add = [&steps](const QString &pattern, bool caseInsensitive, const QString &replacement) {
        steps.push_back(Step { compile(pattern, caseInsensitive), toIcu(replacement) });
    };
    for (const char *name : { "script", "style", "noscript", "svg", "head", "template", "iframe" }) {
        const QString n = QLatin1String(name);
        // The word boundary keeps "head" from matching "<header>". The lazy [\s\S]*? crosses line
        // breaks and stops at the first closing tag; an element that is never closed does not
        // match and loses just its tag later.
        add(QLatin1String("<") + n + QLatin1String("\\b[^>]*>[\\s\\S]*?</") + n + QLatin1String(">"), true,
            QStringLiteral(" "));
    }
    add(QStringLiteral("<!--[\\s\\S]*?-->"), false, QStringLiteral(" "));
    // Heading levels are not kept: "<h1>A</h1>" and "<h3>A</h3>" both become a blank line, "## A"
    // and a line break.
    add(QStringLiteral("<h([1-6])\\b[^>]*>"), true, QStringLiteral("\n\n## "));
    add(QStringLiteral("<li\\b[^>]*>"), true, QStringLiteral("\n- "));
    add(QStringLiteral("<(br|/p|/div|/h[1-6]|/ul|/ol|/tr|/section|/article|/header|/footer|/blockquote|/pre|hr)"
                       "\\b[^>]*>"),
        true, QStringLiteral("\n"));
    // The mark goes before the cell, so a row with cells a and b reads " | a | b" before trimming.
    add(QStringLiteral("<(td|th)\\b[^>]*>"), true, QStringLiteral(" | "));
    add(QStringLiteral("<[^>]+>"), false, QString());
    return steps;
}

// Runs of blanks are folded first, then blanks around line breaks go, and only then are line
// breaks counted. In "a\n \n\nb" the second step removes the lone space, which leaves three breaks
// in a row for the third step to cut to two.
std::vector<Step> buildFoldingSteps()
{
    std::vector<Step> steps;
    steps.push_back(Step { compile(QStringLiteral("[ \\t\\u00A0]+"), false), toIcu(QStringLiteral(" ")) });
    steps.push_back(Step { compile(QStringLiteral(" *\\n *"), false), toIcu(QStringLiteral("\n")) });
    steps.push_back(Step { compile(QStringLiteral("\\n{3,}"), false), toIcu(QStringLiteral("\n\n")) });
    return steps;
}

// The matcher refers to `text` without copying it, so `text` must outlive the loop. ICU calls do
// nothing once `status` holds a failure, which is why setTimeLimit needs no check of its own: the
// first find() returns false and the check after the loop throws.
icu::UnicodeString apply(const Step &step, const icu::UnicodeString &text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(step.pattern->matcher(text, status));
    if (U_FAILURE(status))
        throw HtmlTooComplexError();
    matcher->setTimeLimit(kStepLimit, status);
    // RegexMatcher::replaceAll would end quietly at a time-out and keep the rest unreplaced;
    // this loop sees the failure.
    icu::UnicodeString result;
    while (matcher->find(status)) {
        matcher->appendReplacement(result, step.replacement, status);
        if (U_FAILURE(status))
            break;
    }
    if (U_FAILURE(status))
        throw HtmlTooComplexError(); // U_REGEX_TIME_OUT, or out of memory
    matcher->appendTail(result);
    return result;
}

// Keys are lower case because decodeEntity() lowers the name before looking it up.
const QHash<QString, QString> &namedEntities()
{
    // Built on first use; a function-local static is initialised once across threads.
    static const QHash<QString, QString> table {
        { QStringLiteral("amp"), QStringLiteral("&") },      { QStringLiteral("lt"), QStringLiteral("<") },
        { QStringLiteral("gt"), QStringLiteral(">") },       { QStringLiteral("quot"), QStringLiteral("\"") },
        { QStringLiteral("apos"), QStringLiteral("'") },     { QStringLiteral("nbsp"), QStringLiteral(" ") },
        { QStringLiteral("mdash"), QStringLiteral("\u2014") }, { QStringLiteral("ndash"), QStringLiteral("\u2013") },
        { QStringLiteral("hellip"), QStringLiteral("\u2026") }, { QStringLiteral("copy"), QStringLiteral("\u00A9") },
        { QStringLiteral("reg"), QStringLiteral("\u00AE") },   { QStringLiteral("trade"), QStringLiteral("\u2122") },
        { QStringLiteral("laquo"), QStringLiteral("\u00AB") }, { QStringLiteral("raquo"), QStringLiteral("\u00BB") },
        { QStringLiteral("ldquo"), QStringLiteral("\u201C") }, { QStringLiteral("rdquo"), QStringLiteral("\u201D") },
        { QStringLiteral("lsquo"), QStringLiteral("\u2018") }, { QStringLiteral("rsquo"), QStringLiteral("\u2019") },
        { QStringLiteral("middot"), QStringLiteral("\u00B7") },
    };
    return table;
}

// A number of at most 32 bits written in `base` with digits only (no sign, no spaces).
std::optional<quint32> parseNumber(QStringView digits, int base)
{
    if (digits.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (const QChar c : digits) {
        // The hexadecimal test is limited to ASCII, since the C character functions accept only a
        // small range of values. A character that is no digit becomes -1 and fails the parse.
        const int digit = base == 16 && c.unicode() < 0x80 && std::isxdigit(c.unicode())
            ? (std::isdigit(c.unicode()) ? c.unicode() - '0' : (std::tolower(c.unicode()) - 'a' + 10))
            : (c >= QLatin1Char('0') && c <= QLatin1Char('9') ? c.unicode() - '0' : -1);
        if (digit < 0 || digit >= base)
            return std::nullopt;
        value = value * quint64(base) + quint64(digit);
        // Checked after each digit, so the 64-bit value cannot overflow however long the number
        // is. "41" in base 16 goes 4, then 4 * 16 + 1 = 65.
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    return quint32(value);
}

} // namespace

QString HtmlTooComplexError::localizedDescription() const
{
    return QStringLiteral("The page is too complex to convert to text.");
}

std::optional<QString> decodeEntity(const QString &body)
{
    std::optional<quint32> number;
    // Tested before the plain "#" case, which "#x41" would match as well.
    if (body.startsWith(QLatin1String("#x")) || body.startsWith(QLatin1String("#X")))
        number = parseNumber(QStringView(body).mid(2), 16);
    else if (body.startsWith(QLatin1Char('#')))
        number = parseNumber(QStringView(body).mid(1), 10);
    else {
        const auto &table = namedEntities();
        const auto found = table.constFind(body.toLower());
        if (found == table.constEnd())
            return std::nullopt;
        return *found;
    }
    // Surrogates and values from 0x110000 up are not characters, so such a reference counts as
    // undecodable and stays as written.
    if (!number || (*number >= 0xD800 && *number <= 0xDFFF) || *number >= 0x110000)
        return std::nullopt;
    const char32_t codePoint = *number;
    return QString::fromUcs4(&codePoint, 1);
}

// Makes one pass from left to right and does not look at its own output again: "&amp;lt;" becomes
// "&lt;" and not "<".
QString decodeHTMLEntities(const QString &text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    static const std::unique_ptr<icu::RegexPattern> reference =
        compile(QStringLiteral("&(#x[0-9a-fA-F]+|#[0-9]+|[a-zA-Z]+);"), false);
    const icu::UnicodeString input = toIcu(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(reference->matcher(input, status));
    if (U_FAILURE(status))
        return text;
    QString result;
    result.reserve(text.size());
    int32_t last = 0;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        // Copies the text between the previous reference and this one. In "a &#65; b" the match
        // runs from 2 to 7, so "a " is copied, "A" is added and `last` becomes 7.
        result += QStringView(text).mid(last, start - last);
        const int32_t bodyStart = matcher->start(1, status);
        const int32_t bodyEnd = matcher->end(1, status);
        if (const auto decoded = decodeEntity(text.mid(bodyStart, bodyEnd - bodyStart)))
            result += *decoded;
        else
            result += QStringView(text).mid(start, end - start);
        last = end;
    }
    // Adds what follows the last reference, or the whole text if none matched.
    result += QStringView(text).mid(last);
    return result;
}

QString htmlToText(const QString &html)
{
    static const std::vector<Step> markupSteps = buildSteps();
    static const std::vector<Step> foldingSteps = buildFoldingSteps();
    icu::UnicodeString text = toIcu(html);
    for (const Step &step : markupSteps)
        text = apply(step, text);
    // Decoding waits until the tags are gone, so an escaped "&lt;b&gt;" survives as the visible
    // text "<b>". It comes before folding, so that blanks written as references, such as "&#160;",
    // are folded too.
    icu::UnicodeString decoded = toIcu(decodeHTMLEntities(fromIcu(text)));
    for (const Step &step : foldingSteps)
        decoded = apply(step, decoded);
    return fromIcu(decoded).trimmed();
}

} // namespace halvern
