#include "agent/core/IcuRegex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace halvern {

namespace {
icu::UnicodeString toIcu(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}
} // namespace

struct IcuRegex::Pattern {
    std::unique_ptr<icu::RegexPattern> compiled;
};

IcuRegex::IcuRegex(const QString &pattern, int options)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError {};
    const uint32_t flags = (options & CaseInsensitive) ? UREGEX_CASE_INSENSITIVE : 0;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(toIcu(pattern), flags, parseError, status));
    if (U_SUCCESS(status) && compiled)
        m_pattern = std::make_unique<Pattern>(Pattern { std::move(compiled) });
}

IcuRegex::~IcuRegex() = default;
IcuRegex::IcuRegex(IcuRegex &&) noexcept = default;
IcuRegex &IcuRegex::operator=(IcuRegex &&) noexcept = default;

namespace {
// Stops a match once it has taken the units it may spend, and notes what it took.
struct Allowance {
    int32_t limit;
    int32_t used = 0;
};

UBool keepMatchingWithinAllowance(const void *context, int32_t steps)
{
    auto *allowance = const_cast<Allowance *>(static_cast<const Allowance *>(context));
    allowance->used = steps;
    return steps < allowance->limit;
}
} // namespace

IcuRegex::Search IcuRegex::search(const QString &text, RegexBudget &budget) const
{
    if (!m_pattern)
        return Search::notFound;
    if (budget.isSpent())
        return Search::undecided;
    UErrorCode status = U_ZERO_ERROR;
    // A compiled pattern is shared read-only; each search gets a matcher of its own.
    const icu::UnicodeString input = toIcu(text);
    std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->compiled->matcher(input, status));
    if (U_FAILURE(status) || !matcher)
        return Search::undecided;
    Allowance allowance{budget.left()};
    matcher->setMatchCallback(keepMatchingWithinAllowance, &allowance, status);
    const bool found = U_SUCCESS(status) && matcher->find(status);
    // ICU reports whole units only: a search that took less is free, which bounds what a
    // decision's searches take beyond the budget to one unit each.
    budget.spend(allowance.used);
    if (U_FAILURE(status))
        return Search::undecided;
    return found ? Search::found : Search::notFound;
}

IcuRegex::Search IcuRegex::search(const QString &text) const
{
    RegexBudget budget(kSearchUnits);
    return search(text, budget);
}

QString IcuRegex::escape(const QString &text)
{
    // ICU treats a backslash before any non-alphanumeric ASCII character as that literal
    // character; letters, digits and non-ASCII characters already match themselves.
    QString out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        const ushort u = c.unicode();
        const bool asciiPunct = u < 0x80 && !((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'));
        if (asciiPunct && u > 0x20 && u != 0x7f)
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

} // namespace halvern
