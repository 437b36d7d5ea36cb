/*
 * Keeps typed preferences in memory as one JSON object and mirrors it to a file. Each entry holds
 * a type tag beside its value; setters go through put(), which stores, writes the whole file and
 * then signals, while getters go through typed(), which checks the tag before the getter checks
 * the value's JSON type. One read-write lock guards m_values, and signals are emitted only after
 * it is released.
 */
#include "platform/defaults/UserDefaults.h"

#include "platform/json/OutsideJson.h"
#include "platform/log/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace halvern {

namespace {
// These tags are written to the file. Changing one makes values stored under the old tag
// unreadable.
constexpr const char *kString = "string";
constexpr const char *kInteger = "integer";
constexpr const char *kDouble = "double";
constexpr const char *kBoolean = "boolean";
constexpr const char *kDate = "date";
constexpr const char *kData = "data";
constexpr const char *kArray = "array";
constexpr const char *kDictionary = "dictionary";

std::string utf8(const QString &s)
{
    return s.toStdString();
}
} // namespace

UserDefaults::UserDefaults(QString filePath, QObject *parent)
    : QObject(parent)
    , m_path(std::move(filePath))
{
    load();
}

UserDefaults &UserDefaults::standard()
{
    // Created on first use and never deleted, so the reference stays valid until the process ends.
    static UserDefaults *instance = [] {
        QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        return new UserDefaults(config + QStringLiteral("/Osterby.HalvernAI/preferences.json"));
    }();
    return *instance;
}

QString UserDefaults::spaceKey(const QString &key, const QString &spaceID)
{
    return key + QLatin1Char('@') + spaceID;
}

void UserDefaults::load()
{
    QFile file(m_path);
    // A first start without a file is normal: m_values stays the empty object it was initialised
    // with.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(persistenceLog).noquote() << "Preferences could not be read:" << file.errorString();
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    nlohmann::json parsed = OutsideJson::parse(bytes).value_or(nlohmann::json());
    // Only the outer shape is checked here. Single entries are checked when they are read, so one
    // malformed entry does not cost the others.
    if (parsed.is_object() && parsed.contains("values") && parsed["values"].is_object()) {
        m_values = std::move(parsed["values"]);
        return;
    }
    // Keep the unreadable file aside rather than overwriting it with the next change.
    const QString aside = m_path + QStringLiteral(".corrupt-")
        + QString::number(QDateTime::currentMSecsSinceEpoch());
    // The time in milliseconds keeps the names of files set aside at different times apart. The
    // store then goes on empty.
    QFile::rename(m_path, aside);
    qCWarning(persistenceLog).noquote() << "Preferences file was damaged; kept as" << aside;
}

// The caller must hold m_lock for writing. The callers here don't use the result: after a failed
// write the change stays in memory, and the next successful write takes it along, since the whole
// store is written each time.
bool UserDefaults::writeLocked() const
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(persistenceLog).noquote() << "Preferences could not be written:" << file.errorString();
        return false;
    }
    nlohmann::json root = {{"version", 1}, {"values", m_values}};
    const std::string text = root.dump(1);
    file.write(text.data(), qint64(text.size()));
    // Set before commit() puts the new file in place, so the preferences are readable and writable
    // by their owner only from the start.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!file.commit()) {
        qCWarning(persistenceLog).noquote() << "Preferences could not be written:" << file.errorString();
        return false;
    }
    return true;
}

// Stores one tagged entry, for example {"type": "integer", "value": 5}, replacing an earlier value
// of whatever type.
void UserDefaults::put(const QString &key, const char *type, nlohmann::json value)
{
    {
        QWriteLocker lock(&m_lock);
        nlohmann::json entry = {{"type", type}, {"value", std::move(value)}};
        auto it = m_values.find(utf8(key));
        // An unchanged value causes neither a write nor a signal. The tag takes part in the
        // comparison: integer 1 and double 1.0 are equal as JSON numbers, yet switching between
        // them counts as a change.
        if (it != m_values.end() && *it == entry)
            return;
        m_values[utf8(key)] = std::move(entry);
        writeLocked();
    }
    // Outside the lock's scope, because a directly connected slot may read the store again, and
    // QReadWriteLock would deadlock on a thread that already holds it for writing.
    emit changed(key);
}

std::optional<nlohmann::json> UserDefaults::typed(const QString &key, const char *type) const
{
    QReadLocker lock(&m_lock);
    auto it = m_values.find(utf8(key));
    if (it == m_values.end() || !it->is_object())
        return std::nullopt;
    auto t = it->find("type");
    auto v = it->find("value");
    if (t == it->end() || v == it->end() || !t->is_string() || t->get<std::string>() != type)
        return std::nullopt;
    // Returned as a copy, so the caller can use it after the lock is released.
    return *v;
}

UserDefaults::Kind UserDefaults::kind(const QString &key) const
{
    static const std::pair<const char *, Kind> kinds[] = {
        {kString, Kind::String}, {kInteger, Kind::Integer}, {kDouble, Kind::Double},
        {kBoolean, Kind::Boolean}, {kDate, Kind::Date}, {kData, Kind::Data},
        {kArray, Kind::Array}, {kDictionary, Kind::Dictionary}};
    // Looks at the tag alone, so contains() can be true for an entry whose value does not fit its
    // tag and whose getter therefore returns nothing. An unknown tag counts as absent.
    QReadLocker lock(&m_lock);
    auto it = m_values.find(utf8(key));
    if (it == m_values.end() || !it->is_object() || !it->contains("type") || !(*it)["type"].is_string())
        return Kind::Absent;
    const std::string type = (*it)["type"].get<std::string>();
    for (const auto &[name, k] : kinds)
        if (type == name)
            return k;
    return Kind::Absent;
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    auto v = typed(key, kString);
    if (!v || !v->is_string())
        return std::nullopt;
    return QString::fromStdString(v->get<std::string>());
}

std::optional<qint64> UserDefaults::integer(const QString &key) const
{
    auto v = typed(key, kInteger);
    if (!v || !v->is_number_integer())
        return std::nullopt;
    return v->get<qint64>();
}

std::optional<double> UserDefaults::number(const QString &key) const
{
    // The integer reading comes first, so a stored integer 3 gives 3.0. The conversion is exact up
    // to 2^53 in magnitude; larger integers may be rounded.
    if (auto i = integer(key))
        return double(*i);
    auto v = typed(key, kDouble);
    if (!v || !v->is_number())
        return std::nullopt;
    return v->get<double>();
}

std::optional<bool> UserDefaults::boolean(const QString &key) const
{
    auto v = typed(key, kBoolean);
    if (!v || !v->is_boolean())
        return std::nullopt;
    return v->get<bool>();
}

std::optional<QDateTime> UserDefaults::date(const QString &key) const
{
    auto v = typed(key, kDate);
    if (!v || !v->is_number_integer())
        return std::nullopt;
    // Only the instant is stored, as milliseconds since the epoch. A date set in local time comes
    // back as the same moment expressed in UTC.
    return QDateTime::fromMSecsSinceEpoch(v->get<qint64>(), Qt::UTC);
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    auto v = typed(key, kData);
    if (!v || !v->is_string())
        return std::nullopt;
    return QByteArray::fromBase64(QByteArray::fromStdString(v->get<std::string>()));
}

std::optional<nlohmann::json> UserDefaults::array(const QString &key) const
{
    auto v = typed(key, kArray);
    if (!v || !v->is_array())
        return std::nullopt;
    return v;
}

std::optional<nlohmann::json> UserDefaults::dictionary(const QString &key) const
{
    auto v = typed(key, kDictionary);
    if (!v || !v->is_object())
        return std::nullopt;
    return v;
}

void UserDefaults::setString(const QString &key, const QString &value) { put(key, kString, utf8(value)); }
void UserDefaults::setInteger(const QString &key, qint64 value) { put(key, kInteger, value); }
void UserDefaults::setDouble(const QString &key, double value) { put(key, kDouble, value); }
void UserDefaults::setBool(const QString &key, bool value) { put(key, kBoolean, value); }
void UserDefaults::setDate(const QString &key, const QDateTime &value) { put(key, kDate, value.toMSecsSinceEpoch()); }
// JSON strings cannot hold arbitrary bytes, so they are stored as Base64, which data() decodes.
void UserDefaults::setData(const QString &key, const QByteArray &value) { put(key, kData, value.toBase64().toStdString()); }

bool UserDefaults::setArray(const QString &key, const nlohmann::json &value)
{
    // Checked before storing, because one value nested too deeply would make load() refuse the
    // whole file and every other preference with it.
    if (!value.is_array() || OutsideJson::nestsDeeperThan(value, maxValueDepth))
        return false;
    put(key, kArray, value);
    return true;
}

bool UserDefaults::setDictionary(const QString &key, const nlohmann::json &value)
{
    if (!value.is_object() || OutsideJson::nestsDeeperThan(value, maxValueDepth))
        return false;
    put(key, kDictionary, value);
    return true;
}

void UserDefaults::remove(const QString &key)
{
    {
        QWriteLocker lock(&m_lock);
        // Nothing was stored under the key, so there is nothing to write or announce.
        if (m_values.erase(utf8(key)) == 0)
            return;
        writeLocked();
    }
    emit changed(key);
}

QStringList UserDefaults::keys(const QString &prefix) const
{
    QReadLocker lock(&m_lock);
    QStringList out;
    // The JSON object is sorted by key, so the names come out in that order, not in the order they
    // were set.
    for (auto it = m_values.begin(); it != m_values.end(); ++it) {
        QString k = QString::fromStdString(it.key());
        if (k.startsWith(prefix))
            out << k;
    }
    return out;
}

void UserDefaults::removeAll()
{
    QStringList removed;
    {
        QWriteLocker lock(&m_lock);
        // The names are collected before the object is cleared, since the signals follow once the
        // lock is released.
        for (auto it = m_values.begin(); it != m_values.end(); ++it)
            removed << QString::fromStdString(it.key());
        m_values = nlohmann::json::object();
        writeLocked();
    }
    // By now the store is empty, so a slot reacting to the first key already finds the others gone
    // too.
    for (const auto &key : removed)
        emit changed(key);
}

} // namespace halvern
