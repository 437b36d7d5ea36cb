#pragma once

#include <QString>

#include <memory>

namespace halvern {

// A regular expression in ICU syntax, compiled once and searched from any thread.
// Used where the expression is fixed text or built from user text (permission rules,
// shell classification), so behaviour matches ICU exactly ("." stops at line ends,
// "\b" and "\s" are Unicode-aware).
class IcuRegex {
public:
    enum Option { None = 0, CaseInsensitive = 1 };

    // An expression that fails to compile is invalid and never matches.
    explicit IcuRegex(const QString &pattern, int options = None);
    ~IcuRegex();
    IcuRegex(IcuRegex &&) noexcept;
    IcuRegex &operator=(IcuRegex &&) noexcept;

    bool isValid() const { return m_pattern != nullptr; }
    // True when the expression matches somewhere in `text` (not anchored).
    bool search(const QString &text) const;

    // `text` with every character that has a meaning in an expression escaped, so it matches
    // only itself.
    static QString escape(const QString &text);

private:
    struct Pattern;
    std::unique_ptr<Pattern> m_pattern;
};

} // namespace halvern
