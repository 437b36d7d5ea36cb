#pragma once

#include "platform/errors/LocalizedError.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>

namespace halvern {

// Every roleplay record and body is a JSON value. nlohmann's default object keeps its keys in
// a sorted map, so two objects compare equal whatever order the service wrote them in, and
// numbers of either representation compare as doubles (3 == 3.0, -0 == 0, NaN equals nothing).
using JSONValue = nlohmann::json;
// A JSON value known to be an object: the unit of records and bodies.
using JSONObject = nlohmann::json;

// A body could not be written: it holds a number that is not finite, which JSON cannot carry
// (a plain dump would quietly write null). Nothing is sent.
class JSONEncodingError : public LocalizedError {
public:
    QString localizedDescription() const override;
};

namespace RoleplayJSON {

// The body writer of every roleplay request: one compact JSON text in which a whole number below
// 1e15 in magnitude is written as an integer (20, not 20.0; -0 as 0) and every other number as
// floating point. Throws JSONEncodingError for NaN or an infinity anywhere in the value.
QByteArray encode(const JSONValue &value);
// The value with the integer rule applied to every number, for a copy that must compare and
// print like the sent body. Throws like encode().
JSONValue normalized(const JSONValue &value);

// Decodes one JSON text of any kind; nothing when it is not JSON.
std::optional<JSONValue> decode(const QByteArray &text);
// The text decoded as an object; the empty object when it is empty, not JSON or not an object.
JSONObject decodeObject(const QByteArray &text);

// A hash that agrees with equality: kind first, numbers as doubles (-0 as 0), object keys in
// their sorted order.
std::size_t hash(const JSONValue &value);

} // namespace RoleplayJSON

// --- Lenient readers over a JSON object: a key of another JSON type reads like a missing key.

// The string's text; empty for anything else or a missing key.
QString jsonString(const char *key, const JSONObject &object);
// The key's string when it holds one (an empty one too); nothing otherwise.
std::optional<QString> jsonOptionalString(const char *key, const JSONObject &object);
// The string when it has at least one character (not trimmed); nothing otherwise.
std::optional<QString> nonEmptyString(const char *key, const JSONObject &object);
// A JSON number truncated toward zero; 0 for anything else, a missing key, or a number that is
// not finite or outside 64 bits.
qint64 jsonInteger(const char *key, const JSONObject &object);
// The integer reader of the roleplay records: a JSON number truncated toward zero; nothing for
// any other value, a missing key, or a number that is not finite or outside 64 bits.
std::optional<qint64> jsonInt(const char *key, const JSONObject &object);
// The number as a double; nothing for anything else.
std::optional<double> jsonNumber(const char *key, const JSONObject &object);
// True only for JSON true.
bool jsonFlag(const char *key, const JSONObject &object);
// The string elements of an array, in order; empty for anything else.
QStringList jsonStrings(const char *key, const JSONObject &object);
// The array under the key; an empty array for anything else or a missing key.
JSONValue jsonArray(const char *key, const JSONObject &object);
// Stores the texts as an array of strings under the key, also when there are none.
void setStringArray(const QStringList &texts, const char *key, JSONObject &object);
// A number of seconds since 1970 as a date (UTC); the epoch for none, a number that is not
// finite, or one beyond any calendar.
QDateTime roleplayDate(std::optional<double> seconds);
// Sets a string member.
void setString(const QString &text, const char *key, JSONObject &object);

} // namespace halvern
