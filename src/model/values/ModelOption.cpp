/*
 * Hashes model options and converts a provider's model list to and from a JSON array. The encoder
 * and decoder share the same member names, so a rename in one needs the same rename in the other.
 * Decoding builds each option completely before appending it, and the first invalid element throws
 * out of the loop, so no partial list is returned.
 */
#include "model/values/ModelOption.h"

#include "model/values/DecodingError.h"

namespace halvern {

size_t qHash(const ModelOption &option, size_t seed)
{
    // Takes in the same five fields that operator== compares; has_value() keeps a missing
    // schemaURL apart from an empty one.
    return qHashMulti(seed, option.id, option.name, option.supportsReasoning, option.supportsVision,
                      option.schemaURL.has_value(), option.schemaURL.value_or(QString()));
}

QByteArray encodeModelOptions(const QList<ModelOption> &options)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const ModelOption &option : options) {
        nlohmann::ordered_json object;
        object["id"] = json::toStd(option.id);
        object["name"] = json::toStd(option.name);
        object["supportsReasoning"] = option.supportsReasoning;
        object["supportsVision"] = option.supportsVision;
        // Without a schemaURL the key is left out rather than written as null.
        if (option.schemaURL)
            object["schemaURL"] = json::toStd(*option.schemaURL);
        array.push_back(std::move(object));
    }
    return json::dump(array);
}

QList<ModelOption> decodeModelOptions(const QByteArray &data)
{
    const nlohmann::json root = json::parse(data);
    json::requireArray(root);
    QList<ModelOption> options;
    options.reserve(qsizetype(root.size()));
    for (size_t i = 0; i < root.size(); ++i) {
        const QString where = QStringLiteral("[%1]").arg(i);
        const auto &object = json::requireObject(root[i], where);
        ModelOption option;
        option.id = json::requireString(object, "id", where);
        option.name = json::requireString(object, "name", where);
        // Both flags are required and taken as stored; the guesses made from the id are not
        // consulted here.
        option.supportsReasoning = json::requireBool(object, "supportsReasoning", where);
        option.supportsVision = json::requireBool(object, "supportsVision", where);
        option.schemaURL = json::optionalString(object, "schemaURL", where);
        options.append(std::move(option));
    }
    return options;
}

} // namespace halvern
