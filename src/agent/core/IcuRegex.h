#pragma once

#include <QString>

#include <cstdint>
#include <memory>

namespace halvern {

// Engine work a decision may spend on its searches, in ICU's units of 10,000 match steps (a
// fraction of a millisecond each). Searches draw from it in turn; once it is spent, every further
// search is undecided without running, so the whole decision stays within the budget.
class RegexBudget {
public:
    explicit RegexBudget(int32_t units) : m_left(units) {}
    int32_t left() const { return m_left; }
    bool isSpent() const { return m_left <= 0; }
    void spend(int32_t units) { m_left -= units; }

private:
    int32_t m_left;
};

// A regular expression in ICU syntax, compiled once and searched from any thread.
// Used where the expression is fixed text or built from user text (permission rules,
// shell classification), so behaviour matches ICU exactly ("." stops at line ends,
// "\b" and "\s" are Unicode-aware).
class IcuRegex {
public:
    enum Option { None = 0, CaseInsensitive = 1 };
    // Undecided: the search ran out of its budget (or memory) before it knew.
    enum class Search { found, notFound, undecided };

    // Budget of one search on its own: far beyond what an expression that scans its text once
    // needs on a long command line, and a few milliseconds of work at most.
    static constexpr int32_t kSearchUnits = 10;

    // An expression that fails to compile is invalid and never matches.
    explicit IcuRegex(const QString &pattern, int options = None);
    ~IcuRegex();
    IcuRegex(IcuRegex &&) noexcept;
    IcuRegex &operator=(IcuRegex &&) noexcept;

    bool isValid() const { return m_pattern != nullptr; }
    // Whether the expression matches somewhere in `text` (not anchored), spending from `budget`.
    Search search(const QString &text, RegexBudget &budget) const;
    // The same with a budget of kSearchUnits of its own.
    Search search(const QString &text) const;

    // `text` with every character that has a meaning in an expression escaped, so it matches
    // only itself.
    static QString escape(const QString &text);

private:
    struct Pattern;
    std::unique_ptr<Pattern> m_pattern;
};

} // namespace halvern
