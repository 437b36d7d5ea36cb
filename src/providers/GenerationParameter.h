#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace halvern {

// The form of a generation mode: parameter key to the text the user typed (or the default).
using GenerationFormValues = QMap<QString, QString>;

// One parameter of a generation mode as the service's catalogue describes it. A plain value,
// made only by the catalogue reader.
struct GenerationParameter {
    // Which control edits it. Raw values equal the names; `boolean` is "bool".
    enum class UI { prompt, select, boolean, number, text };

    // An upper bound that depends on another parameter's current value.
    struct DependentMaximum {
        QString parameter;           // key of the governing parameter
        QMap<QString, double> limits; // governing value to bound; never empty

        static std::optional<DependentMaximum> fromJson(const nlohmann::json &json);
        friend bool operator==(const DependentMaximum &, const DependentMaximum &) = default;
    };

    // The bound a number field has now, and the governing value when a dependent limit applied.
    struct EffectiveMaximum {
        std::optional<double> maximum;
        std::optional<QString> limitedBy;
        friend bool operator==(const EffectiveMaximum &, const EffectiveMaximum &) = default;
    };

    QString key;
    QString label;
    UI ui = UI::text;
    QStringList options;
    QString defaultValue;
    std::optional<double> minimum;
    std::optional<double> maximum;
    std::optional<double> step;
    bool isAdvanced = false;
    bool isRequired = false;
    std::optional<DependentMaximum> dependentMaximum;

    friend bool operator==(const GenerationParameter &, const GenerationParameter &) = default;

    // One catalogue parameter object; nothing when it does not qualify (no string "name", an
    // ignored name, an unknown "ui").
    static std::optional<GenerationParameter> fromJson(const nlohmann::json &json);
    // The "default" value (null when absent) as the form's initial text.
    static QString defaultText(const nlohmann::json *value);
    // The client's own label of a well-known parameter name; nothing for other names.
    static std::optional<QString> localizedLabel(const QString &name);
    static QString uiName(UI ui);

    EffectiveMaximum effectiveMaximum(const GenerationFormValues &values,
                                      const QList<GenerationParameter> &parameters) const;
    // The typed text as the form keeps it: a number above or below the bounds becomes the bound.
    QString clampedValue(const QString &text, const GenerationFormValues &values,
                         const QList<GenerationParameter> &parameters) const;
    // The value sent under "params" of a submit; nothing leaves the key out.
    std::optional<nlohmann::json> jsonValue(const QString &text) const;
    // Whether a number parameter is edited with a slider rather than a text field.
    bool usesSlider() const;
};

size_t qHash(const GenerationParameter &parameter, size_t seed = 0);

} // namespace halvern
