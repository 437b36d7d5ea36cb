#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace halvern {

// The code of the display language in effect: "app_language" when it names a language,
// otherwise the one the desktop's preferred languages select. Always a supported code.
QString currentLanguageCode();

// The text of `key` in the current language; the key itself when the table lacks it.
// There is no fallback to another language.
QString localized(const QString &key);

// localized(key) used as a format: %@ (text), %d %i %ld %lld %u %lu %llu (integers), %f and
// %.Nf (numbers in the language's notation), %% and positional forms such as %1$@ or %2$lld.
// Filled in one pass: an argument that holds a specifier is never expanded again. A counted text
// (plural forms in the table) takes the form that the language's rules give its first integer
// argument: "1 file", "2 files"; in Russian "1 файл", "2 файла", "5 файлов".
QString localizedFormat(const QString &key, const QVariantList &args);

// `items` as one list in the current language's own words and punctuation: "Mira and Oren" in
// English, "Mira、Oren" in Japanese.
QString localizedList(const QStringList &items);

// Fills a format of the kind above; `languageCode` chooses the number notation.
QString formatString(const QString &format, const QVariantList &args, const QString &languageCode);

// Announces language changes, so views re-read their texts. `revision` grows on each change;
// QML bindings that read it are re-evaluated.
class LanguageObserver : public QObject {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY languageChanged)
    Q_PROPERTY(QString languageCode READ languageCode NOTIFY languageChanged)
public:
    static LanguageObserver &shared();
    int revision() const { return m_revision; }
    QString languageCode() const { return currentLanguageCode(); }
    // Views read their texts again though "app_language" kept its value: a choice made again
    // (the system's languages may have changed since "system" was chosen).
    void announce();

signals:
    void languageChanged();

private:
    LanguageObserver();
    int m_revision = 0;
};

} // namespace halvern
