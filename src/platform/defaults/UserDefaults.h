#pragma once

#include "platform/json/OutsideJson.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QReadWriteLock>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace halvern {

// The typed preference store ("user defaults"): one JSON file in the config folder.
// Strings, integers, doubles, booleans, dates, data, arrays and dictionaries stay distinct;
// reading a key as another type gives nothing. Reads are thread-safe; every change is written
// at once with an atomic replace and announced through changed().
class UserDefaults : public QObject {
    Q_OBJECT
public:
    enum class Kind { Absent, String, Integer, Double, Boolean, Date, Data, Array, Dictionary };

    explicit UserDefaults(QString filePath, QObject *parent = nullptr);

    // The process-wide store in $XDG_CONFIG_HOME/Osterby.HalvernAI/preferences.json.
    static UserDefaults &standard();
    // A preference that belongs to a data space is stored under key + "@" + space id.
    static QString spaceKey(const QString &key, const QString &spaceID);

    QString filePath() const { return m_path; }

    Kind kind(const QString &key) const;
    bool contains(const QString &key) const { return kind(key) != Kind::Absent; }

    std::optional<QString> string(const QString &key) const;
    std::optional<qint64> integer(const QString &key) const;
    // An integer or a double, as a double.
    std::optional<double> number(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;
    std::optional<QDateTime> date(const QString &key) const;
    std::optional<QByteArray> data(const QString &key) const;
    std::optional<nlohmann::json> array(const QString &key) const;
    std::optional<nlohmann::json> dictionary(const QString &key) const;

    // Shorthands with a default for absent or differently typed values.
    QString stringOr(const QString &key, const QString &fallback) const { return string(key).value_or(fallback); }
    bool boolOr(const QString &key, bool fallback) const { return boolean(key).value_or(fallback); }
    qint64 integerOr(const QString &key, qint64 fallback) const { return integer(key).value_or(fallback); }
    double numberOr(const QString &key, double fallback) const { return number(key).value_or(fallback); }

    void setString(const QString &key, const QString &value);
    void setInteger(const QString &key, qint64 value);
    void setDouble(const QString &key, double value);
    void setBool(const QString &key, bool value);
    void setDate(const QString &key, const QDateTime &value);
    void setData(const QString &key, const QByteArray &value);
    // Levels of arrays and objects a stored array or dictionary may hold: the file wraps each
    // value in three objects of its own, and its reader refuses what nests past the limit of
    // outside JSON.
    static constexpr int maxValueDepth = OutsideJson::maxDepth - 3;

    // `value` must be a JSON array / object nested at most maxValueDepth levels; anything else
    // is refused (returns false) and nothing is stored.
    bool setArray(const QString &key, const nlohmann::json &value);
    bool setDictionary(const QString &key, const nlohmann::json &value);

    void remove(const QString &key);
    // Every key whose name starts with `prefix` (all keys for an empty prefix).
    QStringList keys(const QString &prefix = {}) const;
    void removeAll();

signals:
    void changed(const QString &key);

private:
    void put(const QString &key, const char *type, nlohmann::json value);
    std::optional<nlohmann::json> typed(const QString &key, const char *type) const;
    void load();
    bool writeLocked() const;

    QString m_path;
    mutable QReadWriteLock m_lock;
    nlohmann::json m_values = nlohmann::json::object();
};

} // namespace halvern
