#include "platform/i18n/Localization.h"

#include "platform/i18n/AppLanguage.h"
#include "platform/defaults/UserDefaults.h"

#include <QFile>
#include <QHash>
#include <QLocale>
#include <QReadWriteLock>

#include <nlohmann/json.hpp>

namespace halvern {

namespace {

// Parsed tables by language code, loaded once from the resources compiled into the binary.
// An absent table is remembered as empty, so every key falls back to itself.
const QHash<QString, QString> &table(const QString &code)
{
    static QReadWriteLock lock;
    static QHash<QString, QHash<QString, QString>> tables;
    {
        QReadLocker read(&lock);
        auto it = tables.constFind(code);
        if (it != tables.constEnd())
            return *it;
    }
    QWriteLocker write(&lock);
    auto it = tables.find(code);
    if (it != tables.end())
        return *it;
    QHash<QString, QString> entries;
    QFile file(QStringLiteral(":/i18n/%1.json").arg(code));
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
        if (json.is_object())
            for (auto e = json.begin(); e != json.end(); ++e)
                if (e->is_string())
                    entries.insert(QString::fromStdString(e.key()), QString::fromStdString(e->get<std::string>()));
    }
    return *tables.insert(code, std::move(entries));
}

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
    if (auto language = AppLanguage::fromRawValue(raw); language && language->value() != AppLanguage::system)
        return language->rawValue();
    return AppLanguage::resolvedSystemCode();
}

QString localized(const QString &key)
{
    const auto &entries = table(currentLanguageCode());
    auto it = entries.constFind(key);
    return it == entries.constEnd() ? key : *it;
}

QString localizedFormat(const QString &key, const QVariantList &args)
{
    const QString code = currentLanguageCode();
    return formatString(localized(key), args, code);
}

QString formatString(const QString &format, const QVariantList &args, const QString &languageCode)
{
    const QLocale locale(QString(languageCode).replace(QLatin1Char('-'), QLatin1Char('_')));
    QString out;
    out.reserve(format.size() + 16);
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
        qsizetype k = j;
        while (k < n && format[k].isDigit())
            ++k;
        if (k > j && k < n && format[k] == QLatin1Char('$')) {
            position = format.mid(j, k - j).toInt() - 1;
            j = k + 1;
        }
        // Optional precision for floating point.
        int precision = -1;
        if (j < n && format[j] == QLatin1Char('.')) {
            qsizetype p = j + 1;
            while (p < n && format[p].isDigit())
                ++p;
            precision = format.mid(j + 1, p - j - 1).toInt();
            j = p;
        }
        // Length modifiers.
        while (j < n && (format[j] == QLatin1Char('l') || format[j] == QLatin1Char('h') || format[j] == QLatin1Char('q')))
            ++j;
        if (j >= n) {
            out += format.mid(i);
            break;
        }
        const QChar conversion = format[j];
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
            out += locale.toString(arg.toDouble(), 'f', precision < 0 ? 6 : precision);
            break;
        default:
            // Not a specifier we know: keep the text as written.
            out += format.mid(i, j - i + 1);
            break;
        }
        i = j;
    }
    return out;
}

LanguageObserver::LanguageObserver()
{
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString &key) {
        if (key == QLatin1String("app_language")) {
            ++m_revision;
            emit languageChanged();
        }
    });
}

LanguageObserver &LanguageObserver::shared()
{
    static LanguageObserver *observer = new LanguageObserver;
    return *observer;
}

} // namespace halvern
