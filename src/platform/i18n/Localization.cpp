/*
 * Turns text keys into display text in the current language. The "app_language" setting or the
 * desktop's preference gives a language code, the code selects a table read on first use from a
 * JSON resource, and formatString() fills in the arguments. A counted text first chooses its
 * plural form by ICU's rules. Tables and plural rules are cached behind locks, and
 * LanguageObserver turns a change of the setting into a signal that makes views read their texts
 * again.
 */
#include "platform/i18n/Localization.h"

#include "platform/i18n/AppLanguage.h"
#include "platform/defaults/UserDefaults.h"

#include <QFile>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QReadWriteLock>

#include <nlohmann/json.hpp>
#include <unicode/locid.h>
#include <unicode/plurrule.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace halvern {

namespace {

// One language's texts. A counted text is an object of plural forms by CLDR category ("one",
// "few", "many", "other", …) in the table; its "other" form is also its plain text.
struct Table {
    QHash<QString, QString> texts;
    // Each key here is also in `texts`, because table() fills both together; localized() therefore
    // works on counted texts without knowing about plurals.
    QHash<QString, QHash<QString, QString>> pluralForms;
};

// Parsed tables by language code, loaded once from the resources compiled into the binary.
// An absent table is remembered as empty, so every key falls back to itself.
const Table &table(const QString &code)
{
    static QReadWriteLock lock;
    static QHash<QString, Table> tables;
    {
        QReadLocker read(&lock);
        auto it = tables.constFind(code);
        if (it != tables.constEnd())
            return *it;
    }
    QWriteLocker write(&lock);
    // Looked up again because another thread may have loaded the same table between the release of
    // the read lock and the grant of the write lock.
    auto it = tables.find(code);
    if (it != tables.end())
        return *it;
    Table entries;
    QFile file(QStringLiteral(":/i18n/%1.json").arg(code));
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        // With exceptions turned off, malformed text gives a discarded value, which is not an
        // object, so the table stays empty.
        auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
        if (json.is_object())
            for (auto e = json.begin(); e != json.end(); ++e) {
                const QString key = QString::fromStdString(e.key());
                if (e->is_string()) {
                    entries.texts.insert(key, QString::fromStdString(e->get<std::string>()));
                } else if (e->is_object()) {
                    QHash<QString, QString> forms;
                    for (auto form = e->begin(); form != e->end(); ++form)
                        if (form->is_string())
                            forms.insert(QString::fromStdString(form.key()), QString::fromStdString(form->get<std::string>()));
                    // Forms without "other" are dropped as a whole and the key falls back to
                    // itself, since "other" stands in for any category the table lacks.
                    if (forms.contains(QStringLiteral("other"))) {
                        entries.texts.insert(key, forms.value(QStringLiteral("other")));
                        entries.pluralForms.insert(key, std::move(forms));
                    }
                }
            }
    }
    return *tables.insert(code, std::move(entries));
}

// The CLDR plural category of `count` in the language, by ICU's rules ("other" when unknown).
QString pluralCategory(qlonglong count, const QString &languageCode)
{
    static QMutex lock;
    static QHash<QString, std::shared_ptr<icu::PluralRules>> cache;
    // A shared pointer is copied out under the lock, so the rules can be used after it is
    // released.
    std::shared_ptr<icu::PluralRules> rules;
    {
        QMutexLocker locked(&lock);
        rules = cache.value(languageCode);
        if (!rules) {
            UErrorCode status = U_ZERO_ERROR;
            // replace() changes its string in place, hence the copy of the const code; "zh-Hans"
            // is handed to ICU as "zh_Hans".
            const icu::Locale locale(QString(languageCode).replace(QLatin1Char('-'), QLatin1Char('_')).toUtf8().constData());
            rules.reset(icu::PluralRules::forLocale(locale, status));
            // A failure is not cached, so the next call for this language tries again.
            if (U_FAILURE(status) || !rules)
                return QStringLiteral("other");
            cache.insert(languageCode, rules);
        }
    }
    // This overload takes 32 bits, so a larger count is held at the limit instead of wrapping:
    // 5000000000 is judged as 2147483647.
    const icu::UnicodeString keyword = rules->select(int32_t(std::clamp<qlonglong>(count, INT32_MIN, INT32_MAX)));
    std::string utf8;
    keyword.toUTF8String(utf8);
    return QString::fromStdString(utf8);
}

// The first integer among the arguments: the count a plural text agrees with.
std::optional<qlonglong> firstCount(const QVariantList &args)
{
    for (const QVariant &arg : args) {
        // The stored type is tested rather than convertibility, because a QVariant holding the
        // text "3" would also convert to a number and be taken for the count.
        const int type = arg.typeId();
        if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt || type == QMetaType::ULongLong
            || type == QMetaType::Long || type == QMetaType::ULong || type == QMetaType::Short || type == QMetaType::UShort)
            return arg.toLongLong();
        // A whole double counts as an integer: 2.0 gives 2, while 2.5 is passed over and the
        // search goes on.
        if (type == QMetaType::Double && std::isfinite(arg.toDouble()) && arg.toDouble() == std::trunc(arg.toDouble()))
            return qlonglong(arg.toDouble());
    }
    return std::nullopt;
}

// Digits are written without grouping, so 1234567 stays "1234567" in every language. An argument
// that does not convert gives its own text, and a missing one gives nothing.
QString formatInteger(const QVariant &arg)
{
    bool ok = false;
    const qlonglong value = arg.toLongLong(&ok);
    return ok ? QString::number(value) : arg.toString();
}

} // namespace

QString currentLanguageCode()
{
    const auto stored = UserDefaults::standard().string(QStringLiteral("app_language"));
    const QString raw = stored.value_or(QStringLiteral("system"));
    // An unset value, "system" and a code that the table does not know all lead to the desktop's
    // choice below.
    if (auto language = AppLanguage::fromRawValue(raw); language && language->value() != AppLanguage::system)
        return language->rawValue();
    return AppLanguage::resolvedSystemCode();
}

QString localized(const QString &key)
{
    const auto &entries = table(currentLanguageCode()).texts;
    // Searching by iterator tells a missing key from an entry whose text is empty: the first gives
    // the key, the second stays empty.
    auto it = entries.constFind(key);
    return it == entries.constEnd() ? key : *it;
}

QString localizedFormat(const QString &key, const QVariantList &args)
{
    const QString code = currentLanguageCode();
    const Table &entries = table(code);
    const auto forms = entries.pluralForms.constFind(key);
    if (forms != entries.pluralForms.constEnd()) {
        // A counted text agrees with its first integer argument, in the language's own rules.
        if (const std::optional<qlonglong> count = firstCount(args)) {
            // In Russian a count of 2 selects "few"; if the table has no such form, "other" is
            // used. Without any integer argument the plain text below serves, which is the "other"
            // form too.
            const QString form = forms->value(pluralCategory(*count, code), forms->value(QStringLiteral("other")));
            return formatString(form, args, code);
        }
    }
    return formatString(localized(key), args, code);
}

QString localizedList(const QStringList &items)
{
    return QLocale(currentLanguageCode().replace(QLatin1Char('-'), QLatin1Char('_'))).createSeparatedList(items);
}

QString formatString(const QString &format, const QVariantList &args, const QString &languageCode)
{
    const QLocale locale(QString(languageCode).replace(QLatin1Char('-'), QLatin1Char('_')));
    QString out;
    out.reserve(format.size() + 16);
    // Only specifiers without a position advance this, so "%2$@ %@" takes the second argument and
    // then the first.
    int nextArg = 0;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format[i];
        if (c != QLatin1Char('%') || i + 1 >= n) {
            out += c;
            continue;
        }
        qsizetype j = i + 1;
        if (format[j] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            i = j;
            continue;
        }
        // Optional position: digits followed by '$'.
        int position = -1;
        // A separate index looks ahead, because digits count as a position only when '$' follows.
        // In "%5d" there is none, so '5' itself becomes the conversion, is unknown, and the text
        // comes out unchanged as "%5d".
        qsizetype k = j;
        while (k < n && format[k].isDigit())
            ++k;
        if (k > j && k < n && format[k] == QLatin1Char('$')) {
            // Positions start at 1: "%1$@" gives index 0. "%0$@" gives -1 and so acts as a
            // specifier without a position.
            position = format.mid(j, k - j).toInt() - 1;
            j = k + 1;
        }
        // Optional precision for floating point.
        int precision = -1;
        if (j < n && format[j] == QLatin1Char('.')) {
            qsizetype p = j + 1;
            while (p < n && format[p].isDigit())
                ++p;
            // A dot without digits converts to 0, so "%.f" prints no decimals.
            precision = format.mid(j + 1, p - j - 1).toInt();
            j = p;
        }
        // Length modifiers.
        while (j < n && (format[j] == QLatin1Char('l') || format[j] == QLatin1Char('h') || format[j] == QLatin1Char('q')))
            ++j;
        // The format ended inside a specifier, as in "%1$" or "%l"; the rest is kept as written.
        if (j >= n) {
            out += format.mid(i);
            break;
        }
        const QChar conversion = format[j];
        // The index is taken before the conversion is judged, so an unknown "%x" uses up an
        // argument as well. An index past the end gives an invalid QVariant, which prints as empty
        // text or, for %f, as zero.
        const int index = position >= 0 ? position : nextArg++;
        const QVariant arg = index >= 0 && index < args.size() ? args[index] : QVariant();
        switch (conversion.unicode()) {
        case '@':
        case 's':
            out += arg.toString();
            break;
        case 'd':
        case 'i':
        case 'u':
            out += formatInteger(arg);
            break;
        case 'f':
            // Six decimals are the default, as in printf. With "%.2f", 3.14159 becomes "3,14" in
            // German.
            out += locale.toString(arg.toDouble(), 'f', precision < 0 ? 6 : precision);
            break;
        default:
            // Not a specifier we know: keep the text as written.
            out += format.mid(i, j - i + 1);
            break;
        }
        // Continues at the specifier's last character, which the loop's own increment then steps
        // over.
        i = j;
    }
    return out;
}

LanguageObserver::LanguageObserver()
{
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString &key) {
        if (key == QLatin1String("app_language"))
            announce();
    });
}

void LanguageObserver::announce()
{
    // Raised before the signal, so a binding evaluated in response already reads the new number.
    ++m_revision;
    emit languageChanged();
}

LanguageObserver &LanguageObserver::shared()
{
    // Never deleted, so its destructor does not run during static destruction at exit. The thread
    // that calls first becomes the object's thread, where setting changes are handled.
    static LanguageObserver *observer = new LanguageObserver;
    return *observer;
}

} // namespace halvern
