/*
 * Reads a property list with libplist and writes its top-level entries into UserDefaults. The file
 * passes a size cap and the nesting scan before libplist parses it, and a deleter then owns the
 * parsed tree until the import returns. Each value whose key is still free goes through store,
 * which picks the setter by node type and uses toJson for scalars and collections. Buffers that
 * libplist allocates for the caller are copied into Qt types and freed at once, while value nodes
 * stay part of the tree.
 */
#include "model/spaces/PropertyListImport.h"

#include "model/spaces/PropertyListDepth.h"
#include "platform/defaults/UserDefaults.h"

#include <QDateTime>
#include <QFile>

#include <plist/plist.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace halvern {

namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
constexpr qint64 referenceDateMs = 978307200000LL;

// Freeing the root frees all nested nodes with it, so a node borrowed from the tree must not
// outlive the owner.
struct PlistDeleter {
    void operator()(void *node) const { plist_free(static_cast<plist_t>(node)); }
};

// Takes ownership of `text`, which must come from malloc; the caller must not touch it afterwards.
// Null gives an empty string.
QString takeString(char *text)
{
    const QString out = QString::fromUtf8(text ? text : "");
    std::free(text);
    return out;
}

QDateTime dateOf(plist_t node)
{
    int32_t sec = 0, usec = 0;
    plist_get_date_val(node, &sec, &usec);
    // The seconds are widened before the multiplication, as 32 bits would overflow after about 25
    // days' worth. With sec = 86400 and usec = 500000 the sum is 978393600500 ms, which is
    // 2001-01-02 00:00:00.500 UTC.
    return QDateTime::fromMSecsSinceEpoch(referenceDateMs + qint64(sec) * 1000 + usec / 1000, Qt::UTC);
}

QByteArray dataOf(plist_t node)
{
    char *bytes = nullptr;
    uint64_t length = 0;
    plist_get_data_val(node, &bytes, &length);
    // The constructor copies the bytes, so the buffer can be freed right after it.
    QByteArray out(bytes, qsizetype(length));
    std::free(bytes);
    return out;
}

// Nested values become JSON; dates and data inside collections become text. Nothing when a
// collection lies deeper than `levelsLeft` allows: the preferences could not store it.
std::optional<nlohmann::json> toJson(plist_t node, int levelsLeft)
{
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t v = 0;
        plist_get_bool_val(node, &v);
        return v != 0;
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return static_cast<int64_t>(v);
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return v;
    }
    case PLIST_STRING: {
        // By pointer and length: libplist's copy asserts on a string holding a NUL. Through
        // QString, so that bytes that are not UTF-8 become replacement characters.
        uint64_t length = 0;
        const char *text = plist_get_string_ptr(node, &length);
        return QString::fromUtf8(text, text ? qsizetype(length) : 0).toStdString();
    }
    case PLIST_DATE: return dateOf(node).toString(Qt::ISODateWithMs).toStdString();
    case PLIST_DATA: return dataOf(node).toBase64().toStdString();
    case PLIST_ARRAY: {
        // Only collections use up a level. With levelsLeft 1, [1, 2] converts but [[1]] does not,
        // because the inner array is reached with 0 left.
        if (levelsLeft < 1)
            return std::nullopt;
        nlohmann::json array = nlohmann::json::array();
        for (uint32_t i = 0; i < plist_array_get_size(node); ++i) {
            std::optional<nlohmann::json> item = toJson(plist_array_get_item(node, i), levelsLeft - 1);
            // One item that is too deep discards the whole collection, so a truncated one is never
            // returned.
            if (!item)
                return std::nullopt;
            array.push_back(std::move(*item));
        }
        return array;
    }
    case PLIST_DICT: {
        if (levelsLeft < 1)
            return std::nullopt;
        nlohmann::json object = nlohmann::json::object();
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        bool complete = true;
        for (;;) {
            char *key = nullptr;
            plist_t value = nullptr;
            // The key is a copy that takeString frees; the value still belongs to the dictionary.
            // A null key marks the end.
            plist_dict_next_item(node, iter, &key, &value);
            if (!key)
                break;
            const std::string name = takeString(key).toStdString();
            if (!value) {
                object[name] = nullptr;
                continue;
            }
            std::optional<nlohmann::json> item = toJson(value, levelsLeft - 1);
            if (!item) {
                // Leaves the loop instead of returning here, so that the iterator is still freed
                // below.
                complete = false;
                break;
            }
            object[name] = std::move(*item);
        }
        std::free(iter);
        if (!complete)
            return std::nullopt;
        return object;
    }
    // This is a JSON null, not an empty optional: a node of another type does not discard the
    // collection around it.
    default: return nullptr;
    }
}

void store(UserDefaults &defaults, const QString &key, plist_t value)
{
    const int levels = UserDefaults::maxValueDepth;
    switch (plist_get_node_type(value)) {
    // The scalar cases dereference the result unchecked, since toJson comes back empty only for
    // arrays and dictionaries.
    case PLIST_BOOLEAN: defaults.setBool(key, toJson(value, levels)->get<bool>()); break;
    case PLIST_UINT: defaults.setInteger(key, toJson(value, levels)->get<int64_t>()); break;
    case PLIST_REAL: defaults.setDouble(key, toJson(value, levels)->get<double>()); break;
    case PLIST_STRING: defaults.setString(key, QString::fromStdString(toJson(value, levels)->get<std::string>())); break;
    // Dates and data skip toJson, which would turn them into text.
    case PLIST_DATE: defaults.setDate(key, dateOf(value)); break;
    case PLIST_DATA: defaults.setData(key, dataOf(value)); break;
    // A value nested deeper than the preferences keep is left out; the other keys still come.
    case PLIST_ARRAY:
        if (const std::optional<nlohmann::json> array = toJson(value, levels))
            defaults.setArray(key, *array);
        break;
    case PLIST_DICT:
        if (const std::optional<nlohmann::json> dictionary = toJson(value, levels))
            defaults.setDictionary(key, *dictionary);
        break;
    default: break;
    }
}

} // namespace

bool importPropertyListDefaults(const QString &path, UserDefaults &defaults)
{
    QFile file(path);
    // Preferences are small; anything larger is not the file we look for.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 16 * 1024 * 1024)
        return false;
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return false;
    // libplist reads nesting by recursion: a list far deeper than preferences ever are is refused
    // before it gets there.
    if (!propertyListDepthWithin(bytes))
        return false;
    plist_t parsed = nullptr;
    // The 16 MiB cap above keeps the size well within uint32_t.
    if (plist_is_binary(bytes.constData(), uint32_t(bytes.size())))
        plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &parsed);
    else
        plist_from_xml(bytes.constData(), uint32_t(bytes.size()), &parsed);
    // Takes ownership before the type check, so that a list with another top level is freed on the
    // early return too.
    std::unique_ptr<void, PlistDeleter> root(parsed);
    if (!parsed || plist_get_node_type(parsed) != PLIST_DICT)
        return false;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(parsed, &iter);
    for (;;) {
        char *rawKey = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(parsed, iter, &rawKey, &value);
        if (!rawKey)
            break;
        const QString key = takeString(rawKey);
        if (value && !defaults.contains(key))
            store(defaults, key, value);
    }
    std::free(iter);
    return true;
}

} // namespace halvern
