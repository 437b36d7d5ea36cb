#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace halvern {

// One model of a provider. Stored in a provider's model list as
// {"id", "name", "supportsReasoning", "supportsVision", "schemaURL"?}.
struct ModelOption {
    QString id;                       // sent to the provider; identity in lists and pickers
    QString name;                     // display name
    bool supportsReasoning = false;
    bool supportsVision = false;
    std::optional<QString> schemaURL; // passed on unchanged, never interpreted here

    friend bool operator==(const ModelOption &, const ModelOption &) = default;

    // Capability guesses from the id alone: pure, stable across runs, no caching.
    static bool inferReasoningSupport(const QString &modelID);
    static bool inferVisionSupport(const QString &modelID);
    // Lowercased maximal runs of Unicode letters and numbers, in order.
    static QStringList idTokens(const QString &modelID);
};

size_t qHash(const ModelOption &option, size_t seed = 0);

// The JSON array form of a model list. Decoding fails as a whole when one element is invalid
// (throws DecodingError); encoding does not fail.
QByteArray encodeModelOptions(const QList<ModelOption> &options);
QList<ModelOption> decodeModelOptions(const QByteArray &data);

} // namespace halvern
