/*
 * Presents generation parameters as rows of a form, with the entered values held apart from them
 * as text under each parameter's key. An edit goes from setSliderPosition() or setValue() through
 * setValues(), which refreshes the rows, and is then announced by valueEdited(); calling
 * setValues() directly refreshes without announcing. Limits are applied when slider roles are
 * read, not when text is stored, so a bound that moves never rewrites what was entered.
 */
#include "media/studio/GenerationParameterFormModel.h"

#include "platform/i18n/Localization.h"
#include "providers/ServiceNumbers.h"

#include <cmath>

namespace halvern {

namespace {

// The slider step, and the step the number format counts decimals of, when none is usable.
constexpr double fallbackStep = 0.01;

std::optional<double> readNumber(const QString &text)
{
    return ServiceNumbers::readDecimal(ServiceNumbers::trimSpacesAndTabs(text));
}

double usableStep(const std::optional<double> &step)
{
    // A missing, zero, negative or NaN step becomes 0.01, so callers get a step above zero.
    return step && *step > 0 ? *step : fallbackStep;
}

} // namespace

GenerationParameterFormModel::GenerationParameterFormModel(QObject *parent) : QAbstractListModel(parent)
{
    // The "auto" choice and the limit hint are texts of the display language.
    connect(&LanguageObserver::shared(), &LanguageObserver::languageChanged, this, [this] {
        // An empty list has no rows to name; the last index would be row -1.
        if (!m_parameters.isEmpty())
            emit dataChanged(index(0), index(int(m_parameters.size()) - 1));
    });
}

void GenerationParameterFormModel::setParameters(QList<GenerationParameter> parameters)
{
    // A reset makes views rebuild their rows, so an equal list is ignored.
    if (parameters == m_parameters)
        return;
    // Compared now, because the old list is gone after the move below.
    const bool countChanges = parameters.size() != m_parameters.size();
    beginResetModel();
    // The values are left alone: text stored under a key that the new list lacks stays until
    // setValues() replaces it.
    m_parameters = std::move(parameters);
    endResetModel();
    if (countChanges)
        emit countChanged();
}

void GenerationParameterFormModel::setValues(GenerationFormValues values)
{
    if (values == m_values)
        return;
    m_values = std::move(values);
    // One value can move another row's bound, so every row is read again.
    if (!m_parameters.isEmpty())
        emit dataChanged(index(0), index(int(m_parameters.size()) - 1));
}

QString GenerationParameterFormModel::rawValue(const GenerationParameter &parameter) const
{
    const auto it = m_values.constFind(parameter.key);
    // The default stands in only while the key has no entry; a stored empty text counts as a value
    // and is returned.
    return it != m_values.constEnd() ? *it : parameter.defaultValue;
}

void GenerationParameterFormModel::setValue(const QString &key, const QString &value)
{
    // contains() is asked as well because value() gives an empty string for a missing key: without
    // it, storing "" for the first time would be taken for no change.
    if (m_values.contains(key) && m_values.value(key) == value)
        return;
    GenerationFormValues next = m_values;
    next.insert(key, value);
    // The model is updated before the signal, so a listener that reads it back finds the new
    // value.
    setValues(std::move(next));
    emit valueEdited(key, value);
}

void GenerationParameterFormModel::setSliderPosition(int row, double position)
{
    if (row < 0 || row >= m_parameters.size())
        return;
    const GenerationParameter &parameter = m_parameters.at(row);
    // Rounding to the step's decimals drops binary noise: with a step of 0.05, the position
    // 0.30000000000000004 is stored as "0.30". The limits are not applied here.
    setValue(parameter.key, format(position, parameter));
}

int GenerationParameterFormModel::decimalPlaces(const std::optional<double> &step)
{
    double x = usableStep(step);
    int places = 0;
    // Multiplies by ten until the step is whole: 0.25 becomes 2.5, then 25, so two places; a step
    // of 1 needs none. The tolerance absorbs binary rounding, and the cap of six ends the loop for
    // steps such as 1/3.
    while (places < 6 && std::abs(x - std::round(x)) > 0.000000001) {
        x *= 10;
        ++places;
    }
    return places;
}

QString GenerationParameterFormModel::format(double number, const GenerationParameter &parameter)
{
    // QString::number writes a full stop whatever the language.
    return QString::number(number, 'f', decimalPlaces(parameter.step));
}

QString GenerationParameterFormModel::rowKind(const GenerationParameter &parameter) const
{
    // There is no default case, so the compiler can warn when a new UI value is not handled;
    // whatever leaves the switch becomes a text row.
    switch (parameter.ui) {
    case GenerationParameter::UI::select:
        return QStringLiteral("select");
    case GenerationParameter::UI::boolean:
        return QStringLiteral("bool");
    case GenerationParameter::UI::number:
        return parameter.usesSlider() ? QStringLiteral("slider") : QStringLiteral("number");
    case GenerationParameter::UI::prompt:
    case GenerationParameter::UI::text:
        break;
    }
    return QStringLiteral("text");
}

QVariantList GenerationParameterFormModel::choices(const GenerationParameter &parameter) const
{
    QVariantList list;
    for (const QString &option : parameter.options) {
        // Only the shown text is translated, for "auto" in any letter case. The value keeps the
        // option's own spelling, which ChoiceIndexRole compares with.
        const QString text = option.toLower() == QLatin1String("auto") ? localized(QStringLiteral("params.auto")) : option;
        list.append(QVariantMap{{QStringLiteral("value"), option}, {QStringLiteral("text"), text}});
    }
    return list;
}

double GenerationParameterFormModel::sliderTo(const GenerationParameter &parameter) const
{
    const double minimum = parameter.minimum.value_or(0);
    const std::optional<double> maximum = parameter.effectiveMaximum(m_values, m_parameters).maximum;
    // The end never lies below the start: with a minimum of 1, a maximum of 0.5 or none at all
    // gives 1, a slider without length.
    return std::max(minimum, maximum.value_or(minimum));
}

double GenerationParameterFormModel::sliderPosition(const GenerationParameter &parameter) const
{
    // The text is limited by the present values first; if it is not a number, the handle goes to
    // the minimum, or to 0 without one.
    const std::optional<double> number =
        readNumber(parameter.clampedValue(rawValue(parameter), m_values, m_parameters));
    return number.value_or(parameter.minimum.value_or(0));
}

QString GenerationParameterFormModel::valueText(const GenerationParameter &parameter) const
{
    const QString clamped = parameter.clampedValue(rawValue(parameter), m_values, m_parameters);
    const std::optional<double> number = readNumber(clamped);
    // With a step of 0.01 the text "0.5" shows as "0.50"; text that is no number is shown
    // unformatted.
    return number ? format(*number, parameter) : clamped;
}

QString GenerationParameterFormModel::limitHint(const GenerationParameter &parameter) const
{
    const GenerationParameter::EffectiveMaximum effective = parameter.effectiveMaximum(m_values, m_parameters);
    if (!effective.limitedBy || !effective.maximum)
        return QString();
    // The limit is written with the step's decimals, like the value beside it: 2 with a step of
    // 0.5 reads "2.0".
    return localizedFormat(QStringLiteral("studio.param.limitedBy"),
                           {*effective.limitedBy, format(*effective.maximum, parameter)});
}

int GenerationParameterFormModel::rowCount(const QModelIndex &parent) const
{
    // A flat list must report no children for a valid parent, or views would take its rows for a
    // tree.
    return parent.isValid() ? 0 : int(m_parameters.size());
}

QVariant GenerationParameterFormModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_parameters.size())
        return {};
    const GenerationParameter &parameter = m_parameters.at(index.row());
    // Other rows answer the slider roles below with 0 or an empty text, without working out
    // limits.
    const bool slider = parameter.ui == GenerationParameter::UI::number && parameter.usesSlider();
    switch (role) {
    case KeyRole:
        return parameter.key;
    case LabelRole:
        return parameter.label;
    case RowKindRole:
        return rowKind(parameter);
    case RawValueRole:
        return rawValue(parameter);
    case ChoicesRole:
        return choices(parameter);
    case ChoiceIndexRole:
        // Gives -1 when the text equals no option exactly, as can happen when a stored value
        // outlasts a change of the list.
        return int(parameter.options.indexOf(rawValue(parameter)));
    case IsOnRole:
        // Only the exact text "true" is on; "True", "1" and an empty text are off.
        return rawValue(parameter) == QLatin1String("true");
    case SliderFromRole:
        return parameter.minimum.value_or(0);
    case SliderToRole:
        return slider ? sliderTo(parameter) : 0.0;
    case SliderStepRole:
        return usableStep(parameter.step);
    case SliderPositionRole:
        return slider ? sliderPosition(parameter) : 0.0;
    case ValueTextRole:
        return slider ? valueText(parameter) : QString();
    case LimitHintRole:
        return slider ? limitHint(parameter) : QString();
    }
    return {};
}

QHash<int, QByteArray> GenerationParameterFormModel::roleNames() const
{
    // QML delegates bind to these names, so renaming one breaks them; a new role needs an entry
    // here and a case in data().
    return {{KeyRole, "key"},
            {LabelRole, "label"},
            {RowKindRole, "rowKind"},
            {RawValueRole, "rawValue"},
            {ChoicesRole, "choices"},
            {ChoiceIndexRole, "choiceIndex"},
            {IsOnRole, "isOn"},
            {SliderFromRole, "sliderFrom"},
            {SliderToRole, "sliderTo"},
            {SliderStepRole, "sliderStep"},
            {SliderPositionRole, "sliderPosition"},
            {ValueTextRole, "valueText"},
            {LimitHintRole, "limitHint"}};
}

} // namespace halvern
