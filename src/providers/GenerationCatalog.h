#pragma once

#include "model/values/ModelOption.h"
#include "providers/GenerationParameter.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

namespace halvern {

// The service's media-generation catalogue and job records as plain values, made only by the
// readers below. What does not qualify is dropped; reading never fails (the model list aside).
namespace CorvinaGeneration {

// A reference-image slot of a mode.
struct ReferenceSlot {
    QString field; // key of the slot in the submit's "refs"
    QString label;
    QString kind;  // kind of file the slot takes, "image" by default
    int maxItems = 1; // 1…10,000
    bool isRequired = false;

    static std::optional<ReferenceSlot> fromJson(const nlohmann::json &json);
    friend bool operator==(const ReferenceSlot &, const ReferenceSlot &) = default;
};

// One model of a series with its slots and parameters.
struct Mode {
    QString model; // non-empty
    QString label;
    QString group; // media kind, "image" by default; sent as "kind" of a submit
    QList<ReferenceSlot> refs;
    QList<GenerationParameter> parameters;

    static std::optional<Mode> fromJson(const nlohmann::json &json);
    // The parameters the form shows: all but the prompt ones, in order.
    QList<GenerationParameter> settingParameters() const;
    // The first parameter that carries the prompt.
    std::optional<GenerationParameter> promptParameter() const;
    friend bool operator==(const Mode &, const Mode &) = default;
};

// A model family; its modes are never empty.
struct Series {
    QString id;
    QString name;
    QList<Mode> modes;

    static std::optional<Series> fromJson(const nlohmann::json &json);
    friend bool operator==(const Series &, const Series &) = default;
};

// A job record as the service reports it.
struct Generation {
    QString id;
    QString status; // "processing" when the service names none
    QStringList results;
    std::optional<QString> error;
};

// The catalogue: series in order, and media kind to the model the studio selects first.
struct Catalog {
    QList<Series> series;
    QMap<QString, QString> defaults;
    friend bool operator==(const Catalog &, const Catalog &) = default;
};

// The chat model list and its default model, when that is one of the listed ids.
struct ModelList {
    QList<ModelOption> models;
    std::optional<QString> defaultModel;
};

// Most files a reference slot may take, whatever the catalogue says.
inline constexpr int maxSlotItems = 10000;

Catalog parseCatalog(const nlohmann::json &document);
// Throws APIError invalidResponse when "models" is not an array of objects.
ModelList parseModels(const nlohmann::json &document);

} // namespace CorvinaGeneration

size_t qHash(const CorvinaGeneration::ReferenceSlot &slot, size_t seed = 0);
size_t qHash(const CorvinaGeneration::Mode &mode, size_t seed = 0);
size_t qHash(const CorvinaGeneration::Series &series, size_t seed = 0);

} // namespace halvern
