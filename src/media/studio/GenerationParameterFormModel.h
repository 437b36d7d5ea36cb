#pragma once

#include "providers/GenerationParameter.h"

#include <QAbstractListModel>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// The rows of a generation parameter form: one per parameter, bound to one map from parameter
// key to text. Rows show the raw value (the map's entry, else the default) and every change of a
// control writes its text into the map; the form never clamps what is stored, the studio does on
// submit. Main thread.
class GenerationParameterFormModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Studios own their forms.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        LabelRole,
        RowKindRole,     // "select", "bool", "slider", "number" or "text"
        RawValueRole,
        ChoicesRole,     // select: list of {value, text}
        ChoiceIndexRole, // select: the choice equal to the raw value, or -1
        IsOnRole,        // bool: the raw value is exactly "true"
        SliderFromRole,
        SliderToRole,
        SliderStepRole,
        SliderPositionRole,
        ValueTextRole, // slider: the clamped raw value as shown
        LimitHintRole, // slider: the limited-by text, empty when no dependent limit applied
    };

    explicit GenerationParameterFormModel(QObject *parent = nullptr);

    void setParameters(QList<GenerationParameter> parameters);
    QList<GenerationParameter> parameters() const { return m_parameters; }
    void setValues(GenerationFormValues values);
    GenerationFormValues values() const { return m_values; }
    int count() const { return int(m_parameters.size()); }

    // The text every control shows and edits for `parameter`.
    QString rawValue(const GenerationParameter &parameter) const;
    // Stores `value` under `key` as typed; the studio hears of it through valueEdited.
    Q_INVOKABLE void setValue(const QString &key, const QString &value);
    // A slider moved: its position as the number format writes it.
    Q_INVOKABLE void setSliderPosition(int row, double position);

    // A number with as many decimals as the parameter's step needs (6 at most), a full stop as
    // the separator in every language.
    static QString format(double number, const GenerationParameter &parameter);
    // Decimal places of the number format for a step.
    static int decimalPlaces(const std::optional<double> &step);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();
    void valueEdited(const QString &key, const QString &value);

private:
    QString rowKind(const GenerationParameter &parameter) const;
    QVariantList choices(const GenerationParameter &parameter) const;
    double sliderTo(const GenerationParameter &parameter) const;
    double sliderPosition(const GenerationParameter &parameter) const;
    QString valueText(const GenerationParameter &parameter) const;
    QString limitHint(const GenerationParameter &parameter) const;

    QList<GenerationParameter> m_parameters;
    GenerationFormValues m_values;
};

} // namespace halvern
