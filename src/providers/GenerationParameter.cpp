/*
 * Reads one parameter object of the service's catalogue into a GenerationParameter, and turns the
 * text a form holds for it into the JSON value to submit. Every control keeps its value as text,
 * so defaults, options and limit keys are all brought to text on reading. While a number is
 * edited, clampedValue asks effectiveMaximum for the bound that holds under the other fields'
 * values. jsonValue parses the text afresh and looks at no bounds, so clamping has to come before
 * it. The lookup tables are constant after their first use, and the methods change no parameter.
 */
#include "providers/GenerationParameter.h"

#include "platform/i18n/Localization.h"
#include "providers/ServiceNumbers.h"

#include <QHash>
#include <QSet>

#include <cmath>

namespace halvern {

namespace {

using json = nlohmann::json;

// The pointer refers into `object` and is valid only while that object lives unchanged. A key
// holding null still gives a pointer, so callers check the type themselves.
const json *member(const json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The value must already be known to be a string: get throws a type error for anything else, which
// is why each caller tests is_string first.
QString text(const json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

// A number written as a string, such as "5", reads as absent, so a bound of the wrong type means
// no bound.
std::optional<double> numberMember(const json &object, const char *key)
{
    const json *value = member(object, key);
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

bool flagMember(const json &object, const char *key)
{
    const json *value = member(object, key);
    return value && value->is_boolean() && value->get<bool>();
}

// Parameter names with the client's own label, to the label key's suffix. Built once.
const QHash<QString, QString> &labelTable()
{
    // Lookup is by exact, case-sensitive name, so each spelling needs its own row; "duration" and
    // "seconds" share one suffix and therefore one label.
    static const QHash<QString, QString> table = {
        {QStringLiteral("size"), QStringLiteral("size")},
        {QStringLiteral("output_format"), QStringLiteral("outputFormat")},
        {QStringLiteral("background"), QStringLiteral("background")},
        {QStringLiteral("thinking"), QStringLiteral("thinking")},
        {QStringLiteral("thinking_mode"), QStringLiteral("thinking")},
        {QStringLiteral("prompt_optimization_mode"), QStringLiteral("promptOptimization")},
        {QStringLiteral("prompt_expansion_mode"), QStringLiteral("promptExpansion")},
        {QStringLiteral("prompt_extend"), QStringLiteral("promptExpansion")},
        {QStringLiteral("quality"), QStringLiteral("quality")},
        {QStringLiteral("resolution"), QStringLiteral("resolution")},
        {QStringLiteral("imageSize"), QStringLiteral("resolution")},
        {QStringLiteral("aspect_ratio"), QStringLiteral("aspectRatio")},
        {QStringLiteral("aspectRatio"), QStringLiteral("aspectRatio")},
        {QStringLiteral("duration"), QStringLiteral("duration")},
        {QStringLiteral("seconds"), QStringLiteral("duration")},
        {QStringLiteral("n"), QStringLiteral("count")},
        {QStringLiteral("seed"), QStringLiteral("seed")},
        {QStringLiteral("negative_prompt"), QStringLiteral("negativePrompt")},
        {QStringLiteral("color_palette"), QStringLiteral("colorPalette")},
    };
    return table;
}

// Parameters the service lists for its own use: never shown, never sent.
const QSet<QString> &ignoredNames()
{
    static const QSet<QString> names = {QStringLiteral("enable_base64_output"), QStringLiteral("enable_sync_mode")};
    return names;
}

// Inverts uiName by trying each kind, so the two cannot disagree on a name. A new kind has to join
// this list as well, or catalogue entries using it are dropped.
std::optional<GenerationParameter::UI> uiFromName(const QString &name)
{
    using UI = GenerationParameter::UI;
    for (UI ui : {UI::prompt, UI::select, UI::boolean, UI::number, UI::text})
        if (GenerationParameter::uiName(ui) == name)
            return ui;
    return std::nullopt;
}

// Decides whether a number field holds decimals or whole numbers: a step of 0.5 gives decimals,
// while 1, 2 or no step at all gives whole numbers. Clamping and submitting both ask here, so they
// agree.
bool hasFractionalStep(const std::optional<double> &step)
{
    return step && *step != std::round(*step);
}

} // namespace

QString GenerationParameter::uiName(UI ui)
{
    switch (ui) {
    case UI::prompt: return QStringLiteral("prompt");
    case UI::select: return QStringLiteral("select");
    case UI::boolean: return QStringLiteral("bool");
    case UI::number: return QStringLiteral("number");
    case UI::text: return QStringLiteral("text");
    }
    return QStringLiteral("text");
}

std::optional<GenerationParameter::DependentMaximum> GenerationParameter::DependentMaximum::fromJson(const json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const json *param = member(value, "param");
    const json *values = member(value, "values");
    if (!param || !param->is_string() || !values || !values->is_object())
        return std::nullopt;
    DependentMaximum result;
    result.parameter = text(*param);
    // Entries that are not numbers are skipped one by one: {"a": 5, "b": null} keeps only the
    // limit for "a".
    for (auto it = values->begin(); it != values->end(); ++it)
        if (it->is_number())
            result.limits.insert(QString::fromStdString(it.key()), it->get<double>());
    // With no usable limit left the whole rule is dropped, which keeps `limits` non-empty in every
    // result.
    if (result.limits.isEmpty())
        return std::nullopt;
    return result;
}

std::optional<QString> GenerationParameter::localizedLabel(const QString &name)
{
    const auto it = labelTable().constFind(name);
    if (it == labelTable().constEnd())
        return std::nullopt;
    return localized(QStringLiteral("atlas.label.") + *it);
}

QString GenerationParameter::defaultText(const json *value)
{
    if (!value || value->is_null())
        return {};
    if (value->is_boolean())
        return value->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (value->is_number())
        return ServiceNumbers::numberText(*value);
    if (value->is_string())
        return text(*value);
    // An array or object: its compact JSON, a stable text the form can show.
    return QString::fromStdString(value->dump(-1, ' ', false, json::error_handler_t::replace));
}

std::optional<GenerationParameter> GenerationParameter::fromJson(const json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const json *name = member(value, "name");
    if (!name || !name->is_string())
        return std::nullopt;
    GenerationParameter parameter;
    parameter.key = text(*name);
    if (ignoredNames().contains(parameter.key))
        return std::nullopt;
    const json *ui = member(value, "ui");
    // A missing or non-string "ui" falls back to a text field, but a string that names no known
    // kind rejects the parameter.
    const auto kind = uiFromName(ui && ui->is_string() ? text(*ui) : QStringLiteral("text"));
    if (!kind)
        return std::nullopt;
    parameter.ui = *kind;
    const json *label = member(value, "label");
    // The client's own label wins over the catalogue's "label", and the bare key is the last
    // resort.
    parameter.label = localizedLabel(parameter.key).value_or(label && label->is_string() ? text(*label) : parameter.key);
    if (const json *options = member(value, "options"); options && options->is_array()) {
        for (const json &option : *options) {
            if (option.is_string())
                parameter.options.append(text(option));
            else if (option.is_number())
                parameter.options.append(ServiceNumbers::numberText(option));
        }
    }
    parameter.defaultValue = defaultText(member(value, "default"));
    parameter.minimum = numberMember(value, "min");
    parameter.maximum = numberMember(value, "max");
    parameter.step = numberMember(value, "step");
    parameter.isAdvanced = flagMember(value, "advanced");
    parameter.isRequired = flagMember(value, "required");
    // A malformed "max_by" costs only the dependent limit; the parameter stays, with its plain
    // maximum.
    if (const json *maxBy = member(value, "max_by"))
        parameter.dependentMaximum = DependentMaximum::fromJson(*maxBy);
    return parameter;
}

GenerationParameter::EffectiveMaximum GenerationParameter::effectiveMaximum(
    const GenerationFormValues &values, const QList<GenerationParameter> &parameters) const
{
    if (!dependentMaximum)
        return {maximum, std::nullopt};
    const QString &governing = dependentMaximum->parameter;
    QString governingValue;
    // The form's current value of the governing parameter comes first; its catalogue default
    // stands in while the form has no entry for it.
    if (const auto it = values.constFind(governing); it != values.constEnd()) {
        governingValue = *it;
    } else {
        for (const GenerationParameter &other : parameters) {
            if (other.key == governing) {
                governingValue = other.defaultValue;
                break;
            }
        }
    }
    const auto limit = dependentMaximum->limits.constFind(governingValue);
    if (limit == dependentMaximum->limits.constEnd())
        return {maximum, std::nullopt};
    // The tighter bound wins. With a maximum of 10 and a limit of 5 for the value "a", choosing
    // "a" gives 5 and reports "a"; a value without a limit gives 10 and reports nothing.
    return {maximum ? std::min(*maximum, *limit) : *limit, governingValue};
}

QString GenerationParameter::clampedValue(const QString &typed, const GenerationFormValues &values,
                                          const QList<GenerationParameter> &parameters) const
{
    if (ui != UI::number)
        return typed;
    const std::optional<double> number = ServiceNumbers::readDecimal(ServiceNumbers::trimSpacesAndTabs(typed));
    // Text that does not parse is returned untouched, so a half-typed number is not overwritten.
    if (!number)
        return typed;
    const bool decimal = hasFractionalStep(step);
    // Whole-number fields round a fractional bound inward: a maximum of 7.5 turns "9" into 7, and
    // a minimum of 2.5 turns "1" into 3.
    const auto boundText = [decimal](double bound, double whole) {
        return decimal ? ServiceNumbers::shortestDecimalText(bound) : ServiceNumbers::wholeNumberText(whole);
    };
    // The upper bound is tested first, so it decides when a dependent limit falls below the
    // minimum.
    if (const auto upper = effectiveMaximum(values, parameters).maximum; upper && *number > *upper)
        return boundText(*upper, std::trunc(*upper));
    if (minimum && *number < *minimum)
        return boundText(*minimum, std::ceil(*minimum));
    return typed;
}

std::optional<json> GenerationParameter::jsonValue(const QString &typed) const
{
    switch (ui) {
    case UI::boolean:
        // Only the exact text "true" is true; any other text is sent as false.
        return json(typed == QStringLiteral("true"));
    case UI::number: {
        const auto number = ServiceNumbers::readDecimal(ServiceNumbers::trimSpacesAndTabs(typed));
        if (!number || !std::isfinite(*number))
            return std::nullopt;
        if (hasFractionalStep(step))
            return json(*number);
        using ServiceNumbers::largestExactInteger;
        // Halves round away from zero, so "2.5" is sent as 3. The limits are passed along because
        // a typed number can be far larger than an integer can hold.
        return json(ServiceNumbers::saturatingInteger(std::round(*number), -largestExactInteger, largestExactInteger));
    }
    case UI::prompt:
    case UI::select:
    case UI::text:
        return json(typed.toStdString());
    }
    return std::nullopt;
}

bool GenerationParameter::usesSlider() const
{
    if (ui != UI::number || !minimum || !maximum || !(*minimum < *maximum))
        return false;
    // The floor of 0.0001 keeps a zero or negative step from spoiling the division. A range of 0
    // to 100 has 100 positions at step 1 and gets a slider; at step 0.1 it has about 1000 and gets
    // a text field.
    const double stride = step ? std::max(*step, 0.0001) : 1.0;
    return (*maximum - *minimum) / stride <= 400;
}

size_t qHash(const GenerationParameter &parameter, size_t seed)
{
    // Hashing some of the fields is enough: equal parameters still hash alike, and those differing
    // only in, say, their bounds collide and are told apart by ==.
    return qHashMulti(seed, parameter.key, parameter.label, int(parameter.ui), parameter.defaultValue);
}

} // namespace halvern
