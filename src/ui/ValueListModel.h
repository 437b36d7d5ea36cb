#pragma once

#include <QAbstractListModel>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// A list of values as a model whose rows survive a new list: a value equal to the one at its
// place keeps its row untouched, a different one changes it in place, and only the end grows or
// shrinks. A Repeater over a plain JavaScript array makes every item anew whenever the array is
// assigned again, as a streamed table's cells are on every update.
class ValueListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList values READ values WRITE setValues NOTIFY valuesChanged)
public:
    explicit ValueListModel(QObject *parent = nullptr);

    QVariantList values() const { return m_values; }
    void setValues(const QVariantList &values);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void valuesChanged();

private:
    QVariantList m_values;
};

} // namespace halvern
