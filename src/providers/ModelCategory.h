#pragma once

#include "model/values/ModelOption.h"
#include "model/values/StoredEnums.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>

// Which category (chat, image, video) an entry of a provider's model list serves, from its
// declared fields or, when it declares nothing, from well-known words in its id and name.
namespace halvern::AIService {

// Lower-cased, with every "_" and "-" removed.
QString normalized(const QString &text);

// A JSON value as text: a string itself; an array's or object's elements joined with a space;
// any other value in its JSON form. None for no value.
std::optional<QString> valueText(const nlohmann::json *value);
// The texts of the present values joined with a space, normalised.
QString normalizedText(std::initializer_list<const nlohmann::json *> values);
// A string as a one-element list; an array's string elements; otherwise empty.
QStringList stringList(const nlohmann::json *value);

// The category the entry declares, or none when it declares nothing recognisable.
std::optional<ProviderCategory> declaredCategory(const nlohmann::json &entry);

// Whether the model (its id and name) with its list entry serves `category`.
bool modelMatches(const ModelOption &model, const nlohmann::json &entry, ProviderCategory category);

} // namespace halvern::AIService
