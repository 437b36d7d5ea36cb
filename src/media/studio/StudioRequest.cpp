/*
 * Builds what a submit sends and the prompt text its record keeps. Both functions expect a prompt
 * that has already gone through trimmedPrompt, since they only test it for being empty.
 */
#include "media/studio/StudioRequest.h"

namespace halvern {

nlohmann::json studioParams(const CorvinaGeneration::Mode &mode, const GenerationFormValues &values,
                            const QString &trimmedPrompt)
{
    nlohmann::json params = nlohmann::json::object();
    const QList<GenerationParameter> settings = mode.settingParameters();
    for (const GenerationParameter &parameter : settings) {
        // A value the user cleared counts as not entered: the default is sent.
        const QString typed = values.value(parameter.key);
        const QString entered = typed.isEmpty() ? parameter.defaultValue : typed;
        // The whole form goes in with the value, because a bound can depend on another parameter.
        const QString clamped = parameter.clampedValue(entered, values, settings);
        if (clamped.isEmpty())
            continue;
        if (const std::optional<nlohmann::json> value = parameter.jsonValue(clamped))
            params[parameter.key.toStdString()] = *value;
    }
    // Written after the settings, so the prompt wins if a setting has the same key. A mode without
    // a prompt parameter sends no prompt in the params.
    if (const std::optional<GenerationParameter> promptParameter = mode.promptParameter();
        promptParameter && !trimmedPrompt.isEmpty())
        params[promptParameter->key.toStdString()] = trimmedPrompt.toStdString();
    return params;
}

QString studioRecordPrompt(const QString &trimmedPrompt, const QString &seriesName, const QString &modeLabel)
{
    if (!trimmedPrompt.isEmpty())
        return trimmedPrompt;
    return seriesName + QStringLiteral(" \u00B7 ") + modeLabel;
}

QString trimmedPrompt(const QString &prompt)
{
    return prompt.trimmed();
}

} // namespace halvern
