/*
 * Turns the service's JSON into value types from the top down: a catalogue reads series, a series
 * reads modes, and a mode reads its slots and parameters, all through one array reader. An element
 * that lacks what it needs gives no value and is dropped, and a series goes with the last of its
 * modes. The chat model list is read separately and is stricter, since it throws when its array is
 * unusable.
 */
#include "providers/GenerationCatalog.h"

#include "providers/APIError.h"
#include "providers/ServiceNumbers.h"

#include <cmath>

namespace halvern::CorvinaGeneration {

namespace {

using json = nlohmann::json;

// Gives null for an absent key, but a pointer for a key holding a JSON null, so callers test the
// type before reading. The pointer leads into `object` and lasts only as long as that value stays
// in place.
const json *member(const json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// An empty string counts as present here, so a fallback given with value_or() does not replace it;
// nonEmptyString() is for the cases where it should.
std::optional<QString> stringMember(const json &object, const char *key)
{
    const json *value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

std::optional<QString> nonEmptyString(const json &object, const char *key)
{
    auto value = stringMember(object, key);
    return value && !value->isEmpty() ? value : std::nullopt;
}

// The elements of an array that should hold only objects; anything else in it empties it whole.
const json *objectArray(const json &object, const char *key)
{
    const json *value = member(object, key);
    if (!value || !value->is_array())
        return nullptr;
    for (const json &element : *value)
        if (!element.is_object())
            return nullptr;
    return value;
}

// Reads every element of an object array with `read`, keeping those that qualify.
template<typename T, typename Read>
QList<T> readAll(const json &object, const char *key, Read read)
{
    QList<T> result;
    // An object that does not qualify is skipped alone, while a non-object empties the list. For
    // modes, [{"model":"a"},{}] gives one mode and [{"model":"a"},1] gives none.
    if (const json *array = objectArray(object, key))
        for (const json &element : *array)
            if (std::optional<T> value = read(element))
                result.append(std::move(*value));
    return result;
}

} // namespace

std::optional<ReferenceSlot> ReferenceSlot::fromJson(const json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto field = stringMember(value, "field");
    if (!field)
        return std::nullopt;
    ReferenceSlot slot;
    slot.field = *field;
    slot.label = stringMember(value, "label").value_or(*field);
    slot.kind = stringMember(value, "kind").value_or(QStringLiteral("image"));
    // The fraction is cut off and the value held within 1 to maxSlotItems before the cast to int:
    // 2.9 gives 2, 0 gives 1 and 50000 gives 10000. A missing or non-numeric "max" keeps the
    // default of 1.
    if (const json *max = member(value, "max"); max && max->is_number())
        slot.maxItems = int(ServiceNumbers::saturatingInteger(std::trunc(max->get<double>()), 1, maxSlotItems));
    if (const json *required = member(value, "required"); required && required->is_boolean())
        slot.isRequired = required->get<bool>();
    return slot;
}

std::optional<Mode> Mode::fromJson(const json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto model = nonEmptyString(value, "model");
    if (!model)
        return std::nullopt;
    Mode mode;
    mode.model = *model;
    mode.label = stringMember(value, "label").value_or(*model);
    mode.group = stringMember(value, "group").value_or(QStringLiteral("image"));
    mode.refs = readAll<ReferenceSlot>(value, "refs", &ReferenceSlot::fromJson);
    mode.parameters = readAll<GenerationParameter>(value, "params", &GenerationParameter::fromJson);
    return mode;
}

QList<GenerationParameter> Mode::settingParameters() const
{
    QList<GenerationParameter> result;
    for (const GenerationParameter &parameter : parameters)
        if (parameter.ui != GenerationParameter::UI::prompt)
            result.append(parameter);
    return result;
}

// Further prompt parameters are not returned here, and settingParameters() leaves them out as
// well.
std::optional<GenerationParameter> Mode::promptParameter() const
{
    for (const GenerationParameter &parameter : parameters)
        if (parameter.ui == GenerationParameter::UI::prompt)
            return parameter;
    return std::nullopt;
}

std::optional<Series> Series::fromJson(const json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto id = stringMember(value, "id");
    if (!id)
        return std::nullopt;
    Series series;
    series.id = *id;
    series.name = stringMember(value, "name").value_or(*id);
    series.modes = readAll<Mode>(value, "modes", &Mode::fromJson);
    // Tested after reading, so a series whose modes were all dropped goes the same way as one that
    // listed none.
    if (series.modes.isEmpty())
        return std::nullopt;
    return series;
}

Catalog parseCatalog(const json &document)
{
    Catalog catalog;
    if (!document.is_object())
        return catalog;
    catalog.series = readAll<Series>(document, "series", &Series::fromJson);
    // Each default is taken by itself, and one that is empty or not a string is skipped. The model
    // is not compared with the series read above, so a default may name a model that no mode has.
    if (const json *defaults = member(document, "defaults"); defaults && defaults->is_object())
        for (auto it = defaults->begin(); it != defaults->end(); ++it)
            if (it->is_string() && !it->get_ref<const std::string &>().empty())
                catalog.defaults.insert(QString::fromStdString(it.key()), QString::fromStdString(it->get<std::string>()));
    return catalog;
}

ModelList parseModels(const json &document)
{
    // An element that is not an object fails the whole document here, while an object without an
    // id is only skipped below. An empty array is accepted and gives an empty list.
    const json *models = document.is_object() ? objectArray(document, "models") : nullptr;
    if (!models)
        throw APIError(APIError::Case::invalidResponse);
    ModelList list;
    for (const json &entry : *models) {
        const auto id = nonEmptyString(entry, "id");
        if (!id)
            continue;
        ModelOption option;
        option.id = *id;
        option.name = nonEmptyString(entry, "displayName").value_or(nonEmptyString(entry, "name").value_or(*id));
        // Reasoning support comes from the id alone. Vision follows the entry's own boolean when
        // there is one, so an explicit false wins over what the id suggests.
        option.supportsReasoning = ModelOption::inferReasoningSupport(*id);
        const json *vision = member(entry, "vision");
        option.supportsVision = vision && vision->is_boolean() ? vision->get<bool>() : ModelOption::inferVisionSupport(*id);
        list.models.append(option);
    }
    if (const auto fallback = nonEmptyString(document, "defaultModel"))
        for (const ModelOption &option : list.models)
            if (option.id == *fallback)
                list.defaultModel = *fallback;
    return list;
}

} // namespace halvern::CorvinaGeneration

namespace halvern {

size_t qHash(const CorvinaGeneration::ReferenceSlot &slot, size_t seed)
{
    return qHashMulti(seed, slot.field, slot.label, slot.kind, slot.maxItems, slot.isRequired);
}

size_t qHash(const CorvinaGeneration::Mode &mode, size_t seed)
{
    // The lists enter by size only. Equal modes still hash alike, as a hashed container requires,
    // and modes that differ only inside a list share a hash and are told apart by operator==.
    return qHashMulti(seed, mode.model, mode.label, mode.group, mode.refs.size(), mode.parameters.size());
}

size_t qHash(const CorvinaGeneration::Series &series, size_t seed)
{
    return qHashMulti(seed, series.id, series.name, series.modes.size());
}

} // namespace halvern
