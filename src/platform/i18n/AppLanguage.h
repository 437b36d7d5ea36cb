#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace halvern {

// A display language the user can choose; "system" follows the desktop's preferred languages.
class AppLanguage {
public:
    enum Case { system, zhHans, zhHant, en, ja, ko, fr, de, es, it, nl, pt, ru };

    constexpr AppLanguage(Case c) : m_case(c) {}

    // The case whose raw value equals `raw` exactly (case-sensitive), otherwise nothing.
    static std::optional<AppLanguage> fromRawValue(const QString &raw);
    static QList<AppLanguage> allCases();
    // The raw values of every case but system, in table order.
    static const QStringList &supportedCodes();
    // The supported code the first preferred language selects; never "system".
    static QString resolvedSystemCode();

    // The desktop's ordered preferred languages ("fr-CA", "en-US"); replaceable for tests.
    using PreferredLanguages = std::function<QStringList()>;
    static void setPreferredLanguagesProvider(PreferredLanguages provider);
    static QStringList preferredLanguages();

    Case value() const { return m_case; }
    QString rawValue() const;
    QString id() const { return rawValue(); }
    // The language's name in that language; nothing for system.
    std::optional<QString> nativeName() const;

    bool operator==(const AppLanguage &other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

inline size_t qHash(const AppLanguage &language, size_t seed = 0)
{
    return qHash(language.rawValue(), seed);
}

} // namespace halvern
