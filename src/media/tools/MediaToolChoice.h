#pragma once

#include "media/catalog/MediaCatalog.h"
#include "providers/GenerationParameter.h"

#include <QList>
#include <QMap>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace halvern {

// How the generate tools pick a catalogue mode and turn the model's "params" into the submit's.
// Failures are AgentToolError with the texts the model reads.

// The candidates of one kind; without attached images the modes that need reference images
// are left out.
QList<MediaCatalogEntry> mediaCandidates(const QList<CorvinaGeneration::Series> &series, MediaKind kind,
                                         bool hasAttachedImages);

// The named model among the candidates (exact match), else the kind's default: with attached
// images the default only when it takes reference images, else the first non-matting mode that
// does; without, the default or the first candidate. Fails with "Unknown model …. Available: …".
MediaCatalogEntry chooseMediaMode(const QList<MediaCatalogEntry> &candidates, const QString &requestedModel,
                                  const std::optional<QString> &defaultModel, bool hasAttachedImages);

// One "params" value checked against its setting: the accepted text, or a failure naming the
// value, the setting, the model and what would be valid.
QString validatedMediaValue(const nlohmann::json &value, const GenerationParameter &setting, const QString &modelID);

struct MediaParams {
    nlohmann::json params = nlohmann::json::object(); // the submit's "params"
    std::optional<QString> ignoredNote;               // keys the mode does not know
};

// The submit's "params" of `mode` from the model's "params" (ignored unless an object; keys in
// text order, nulls keep defaults), each setting clamped and converted, the prompt under the
// mode's prompt parameter.
MediaParams buildMediaParams(const CorvinaGeneration::Mode &mode, const QString &modelID, const QString &prompt,
                             const nlohmann::json &given);

} // namespace halvern
