/*
 * Picks the mode a generate call runs with and turns the model's loose JSON into the values that
 * mode accepts. mediaCandidates narrows the catalog, chooseMediaMode takes one entry from the
 * result, and buildMediaParams checks each given value through validatedMediaValue before filling
 * in defaults, clamping and converting. Nothing here keeps state or sends a request. A wrong model
 * or value throws with the valid choices or the expected form in the text, so the model can
 * correct its call, while an unknown parameter name only leads to a note.
 */
#include "media/tools/MediaToolChoice.h"

#include "agent/core/AgentToolError.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>

#include <cmath>
#include <map>

namespace halvern {

namespace {

using json = nlohmann::json;

bool needsReferences(const CorvinaGeneration::Mode &mode)
{
    for (const CorvinaGeneration::ReferenceSlot &slot : mode.refs)
        if (slot.isRequired)
            return true;
    return false;
}

[[noreturn]] void unknownModel(const QString &requested, const QList<MediaCatalogEntry> &candidates)
{
    QStringList ids;
    for (const MediaCatalogEntry &entry : candidates)
        ids << entry.mode.model;
    throw AgentToolError(QStringLiteral("Unknown model ") + requested + QStringLiteral(". Available: ")
                         + ids.join(QStringLiteral(", ")));
}

// A JSON value as the text the model meant.
QString valueText(const json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>()).trimmed();
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    // dump() writes the digits directly, so large integers don't lose precision by way of a
    // double.
    if (value.is_number_integer())
        return QString::fromStdString(value.dump());
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // A whole number sent as 8.0 becomes "8" and so matches an option "8"; 2.5 stays "2.5".
        // The bound of 1e15 keeps the cast well inside qint64 and within the range where doubles
        // hold whole numbers exactly.
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e15)
            return QString::number(qint64(number));
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    // Arrays, objects and null end up as their JSON text.
    return QString::fromStdString(value.dump());
}

QString invalidValue(const QString &text, const GenerationParameter &setting, const QString &modelID)
{
    return QStringLiteral("Invalid value \"") + text + QStringLiteral("\" for ") + setting.key + QStringLiteral(" of ")
        + modelID;
}

} // namespace

QList<MediaCatalogEntry> mediaCandidates(const QList<CorvinaGeneration::Series> &series, MediaKind kind,
                                         bool hasAttachedImages)
{
    QList<MediaCatalogEntry> candidates = mediaModes(series, kind);
    // A mode that can't run without an image is dropped here, so naming it without attachments is
    // reported as an unknown model.
    if (!hasAttachedImages)
        candidates.removeIf([](const MediaCatalogEntry &entry) { return needsReferences(entry.mode); });
    return candidates;
}

MediaCatalogEntry chooseMediaMode(const QList<MediaCatalogEntry> &candidates, const QString &requestedModel,
                                  const std::optional<QString> &defaultModel, bool hasAttachedImages)
{
    // A named model is never replaced by the default: if it isn't among the candidates, the call
    // fails with the list of ids.
    if (!requestedModel.isEmpty()) {
        for (const MediaCatalogEntry &entry : candidates)
            if (entry.mode.model == requestedModel)
                return entry;
        unknownModel(requestedModel, candidates);
    }
    if (hasAttachedImages) {
        // A default without reference slots is passed over, because the attached images would go
        // unused.
        if (defaultModel)
            for (const MediaCatalogEntry &entry : candidates)
                if (entry.mode.model == *defaultModel && !entry.mode.refs.isEmpty())
                    return entry;
        // Matting modes are not picked by this fallback; they are reached only by name or as the
        // default.
        for (const MediaCatalogEntry &entry : candidates)
            if (!entry.mode.refs.isEmpty() && entry.mode.group != QLatin1String("matting"))
                return entry;
    } else {
        if (defaultModel)
            for (const MediaCatalogEntry &entry : candidates)
                if (entry.mode.model == *defaultModel)
                    return entry;
        // Catalog order decides when there is no default or it isn't among the candidates.
        if (!candidates.isEmpty())
            return candidates.first();
    }
    unknownModel(QString(), candidates);
}

QString validatedMediaValue(const json &value, const GenerationParameter &setting, const QString &modelID)
{
    const QString text = valueText(value);
    switch (setting.ui) {
    case GenerationParameter::UI::select: {
        // An exact match comes before the looser one, and a setting without options takes any
        // text.
        if (setting.options.isEmpty() || setting.options.contains(text))
            return text;
        // Returns the catalog's own spelling: "1080P" given for the option "1080p" yields "1080p".
        for (const QString &option : setting.options)
            if (option.compare(text, Qt::CaseInsensitive) == 0)
                return option;
        throw AgentToolError(invalidValue(text, setting, modelID) + QStringLiteral(". Valid options: ")
                             + setting.options.join(QStringLiteral(", ")));
    }
    case GenerationParameter::UI::boolean: {
        const QString lower = text.toLower();
        // Since valueText has already made text of the value, the JSON values true, 1 and "yes"
        // all arrive here as text and give "true".
        if (lower == u"true" || lower == u"1" || lower == u"yes" || lower == u"on")
            return QStringLiteral("true");
        if (lower == u"false" || lower == u"0" || lower == u"no" || lower == u"off")
            return QStringLiteral("false");
        throw AgentToolError(invalidValue(text, setting, modelID) + QStringLiteral(": use true or false."));
    }
    case GenerationParameter::UI::number: {
        bool ok = false;
        // Only tests that the text is a number; the text itself is returned, and limits are left
        // to the clamping in buildMediaParams.
        text.toDouble(&ok);
        if (ok)
            return text;
        throw AgentToolError(invalidValue(text, setting, modelID) + QStringLiteral(": expected a number."));
    }
    case GenerationParameter::UI::text:
    case GenerationParameter::UI::prompt:
        break;
    }
    return text;
}

MediaParams buildMediaParams(const CorvinaGeneration::Mode &mode, const QString &modelID, const QString &prompt,
                             const json &given)
{
    const QList<GenerationParameter> settings = mode.settingParameters();
    // Handled in the plain text order of their keys, so the first failing key is stable.
    std::map<QString, const json *> ordered;
    // The map holds pointers into `given`, which outlives it, so the values are not copied.
    if (given.is_object())
        for (auto it = given.begin(); it != given.end(); ++it)
            ordered.emplace(QString::fromStdString(it.key()), &it.value());

    QStringList ignored;
    GenerationFormValues stored;
    for (const auto &[key, value] : ordered) {
        const auto setting = std::find_if(settings.begin(), settings.end(),
                                          [&](const GenerationParameter &p) { return p.key == key; });
        if (setting == settings.end()) {
            // An unknown key doesn't fail the call; it is collected for the note.
            ignored << key;
            continue;
        }
        if (value->is_null())
            continue;
        stored.insert(key, validatedMediaValue(*value, *setting, modelID));
    }

    GenerationFormValues effective;
    // Each setting gets a value, given or default, before any is clamped, because clampedValue is
    // handed the whole set and not just its own value.
    for (const GenerationParameter &setting : settings)
        effective.insert(setting.key, stored.value(setting.key, setting.defaultValue));

    MediaParams result;
    for (const GenerationParameter &setting : settings) {
        // Reads the unclamped values of the other settings, so the order of this loop doesn't
        // affect the result.
        const QString clamped = setting.clampedValue(effective.value(setting.key), effective, settings);
        // An empty value leaves the key out of the submit altogether, as does one that has no JSON
        // form below.
        if (clamped.isEmpty())
            continue;
        if (const std::optional<json> converted = setting.jsonValue(clamped))
            result.params[setting.key.toStdString()] = *converted;
    }
    // Written last, so the prompt wins if a setting has the same key.
    if (const std::optional<GenerationParameter> promptParameter = mode.promptParameter())
        result.params[promptParameter->key.toStdString()] = prompt.toStdString();

    // The note also lists the supported keys; with "fps" unknown it starts with "ignored
    // parameters: fps".
    if (!ignored.isEmpty()) {
        QStringList keys;
        for (const GenerationParameter &setting : settings)
            keys << setting.key;
        result.ignoredNote = QStringLiteral("ignored parameters: ") + ignored.join(QStringLiteral(", "))
            + QStringLiteral(" (") + modelID + QStringLiteral(" supports: ")
            + (keys.isEmpty() ? QStringLiteral("none") : keys.join(QStringLiteral(", "))) + QStringLiteral(")");
    }
    return result;
}

} // namespace halvern
