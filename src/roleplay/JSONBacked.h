#pragma once

#include "roleplay/JSONValue.h"

#include <QString>

#include <functional>
#include <optional>

namespace halvern {

// The shared behaviour of the roleplay records: each keeps the whole object the service sent in
// `raw`, so keys the client does not know travel back unchanged, and reads single keys through
// lenient accessors. `Record` is the concrete record (RoleCard, RoleplaySession, …).
template<typename Record>
class JSONBacked {
public:
    JSONBacked() : raw(JSONObject::object()) {}
    // Takes the object as it is; a value that is no object is kept as an empty object, so a
    // record is always an object (use decode() to refuse other values).
    explicit JSONBacked(JSONObject object) : raw(object.is_object() ? std::move(object) : JSONObject::object()) {}

    // The record of a JSON value: nothing unless it is an object.
    static std::optional<Record> decode(const JSONValue &value)
    {
        if (!value.is_object())
            return std::nullopt;
        return Record(value);
    }
    // The object, unchanged.
    const JSONObject &encode() const { return raw; }

    // "id" when it is a string, else empty text.
    QString id() const { return jsonString("id", raw); }

    friend bool operator==(const Record &a, const Record &b) { return a.raw == b.raw; }
    friend std::size_t qHash(const Record &record, std::size_t seed = 0)
    {
        return seed ^ RoleplayJSON::hash(record.raw);
    }

    JSONObject raw;
};

} // namespace halvern
