#pragma once

#include "providers/GenerationCatalog.h"
#include "providers/GenerationParameter.h"

#include <QString>

#include <nlohmann/json.hpp>

namespace halvern {

// The "params" of a studio submit: each setting parameter's entered value, or its default when
// nothing was entered, clamped to its bounds and converted to its JSON type; values that end up
// empty or are no valid number are left out. A non-empty prompt goes under the mode's prompt
// parameter.
nlohmann::json studioParams(const CorvinaGeneration::Mode &mode, const GenerationFormValues &values,
                            const QString &trimmedPrompt);

// The prompt a studio record keeps: the trimmed prompt, or "<series> · <mode label>" when it is
// empty.
QString studioRecordPrompt(const QString &trimmedPrompt, const QString &seriesName, const QString &modeLabel);

// The prompt without white space and line breaks at either end.
QString trimmedPrompt(const QString &prompt);

} // namespace halvern
