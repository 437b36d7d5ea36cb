/*
 * Maps display languages to codes and native names through one constant table, and picks a
 * supported code from the desktop's preferred languages. Finding a language by its raw value scans
 * the table, while rawValue() and nativeName() index it directly with the enum value. The
 * preferred list comes from a replaceable provider guarded by a mutex, or from Qt's system locale
 * when none is set, and resolvedSystemCode() judges only its first entry.
 */
#include "platform/i18n/AppLanguage.h"

#include <QLocale>
#include <QMutex>

namespace halvern {

namespace {
struct Entry {
    AppLanguage::Case value;
    const char *raw;
    const char *nativeName; // UTF-8; null for system
};

// The rows must stay in the order of AppLanguage::Case, since the enum value is the index: zhHant
// is 2 and has to find the third row.
constexpr Entry kTable[] = {
    {AppLanguage::system, "system", nullptr},
    {AppLanguage::zhHans, "zh-Hans", "简体中文"},
    {AppLanguage::zhHant, "zh-Hant", "繁體中文"},
    {AppLanguage::en, "en", "English"},
    {AppLanguage::ja, "ja", "日本語"},
    {AppLanguage::ko, "ko", "한국어"},
    {AppLanguage::fr, "fr", "Français"},
    {AppLanguage::de, "de", "Deutsch"},
    {AppLanguage::es, "es", "Español"},
    {AppLanguage::it, "it", "Italiano"},
    {AppLanguage::nl, "nl", "Nederlands"},
    {AppLanguage::pt, "pt", "Português"},
    {AppLanguage::ru, "ru", "Русский"},
};

QMutex g_providerMutex;
AppLanguage::PreferredLanguages g_provider;

QStringList systemPreferredLanguages()
{
    QStringList out;
    for (QString language : QLocale::system().uiLanguages()) {
        // Later tests look for hyphenated forms such as "-TW", so "zh_TW" becomes "zh-TW" here.
        language.replace(QLatin1Char('_'), QLatin1Char('-'));
        if (!language.isEmpty() && language != QLatin1String("C"))
            out << language;
    }
    return out;
}
} // namespace

std::optional<AppLanguage> AppLanguage::fromRawValue(const QString &raw)
{
    for (const auto &e : kTable)
        if (raw == QLatin1String(e.raw))
            return AppLanguage(e.value);
    return std::nullopt;
}

QList<AppLanguage> AppLanguage::allCases()
{
    QList<AppLanguage> out;
    for (const auto &e : kTable)
        out << AppLanguage(e.value);
    return out;
}

const QStringList &AppLanguage::supportedCodes()
{
    static const QStringList codes = [] {
        QStringList list;
        for (const auto &e : kTable)
            if (e.value != system)
                list << QString::fromLatin1(e.raw);
        return list;
    }();
    return codes;
}

QString AppLanguage::rawValue() const
{
    return QString::fromLatin1(kTable[m_case].raw);
}

std::optional<QString> AppLanguage::nativeName() const
{
    if (!kTable[m_case].nativeName)
        return std::nullopt;
    return QString::fromUtf8(kTable[m_case].nativeName);
}

void AppLanguage::setPreferredLanguagesProvider(PreferredLanguages provider)
{
    QMutexLocker lock(&g_providerMutex);
    g_provider = std::move(provider);
}

QStringList AppLanguage::preferredLanguages()
{
    {
        // The provider runs while this mutex is held, so it must not call preferredLanguages() or
        // setPreferredLanguagesProvider() itself: QMutex is not recursive.
        QMutexLocker lock(&g_providerMutex);
        if (g_provider)
            return g_provider();
    }
    return systemPreferredLanguages();
}

QString AppLanguage::resolvedSystemCode()
{
    const QStringList preferred = preferredLanguages();
    const QString first = preferred.isEmpty() ? QStringLiteral("en") : preferred.first();
    // Chinese is settled before the general loop because "zh-TW" starts with neither "zh-Hans" nor
    // "zh-Hant" and would end up as "en".
    if (first.startsWith(QLatin1String("zh"))) {
        // Plain, case-sensitive substring tests, in this order.
        for (const char *traditional : {"Hant", "-TW", "-HK", "-MO"})
            if (first.contains(QLatin1String(traditional)))
                return QStringLiteral("zh-Hant");
        return QStringLiteral("zh-Hans");
    }
    // A plain prefix test with no separator required, so "kok" selects "ko".
    for (const QString &code : supportedCodes())
        if (first.startsWith(code))
            return code;
    return QStringLiteral("en");
}

} // namespace halvern
