#pragma once

#include <QAbstractListModel>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// The rows of the font page's family list: the system font first, then the families that match
// the search; the chosen family's row is checked.
class FontFamilyRows : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the font page's model")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { FamilyRole = Qt::UserRole + 1, TitleRole, IsSystemRole, IsCheckedRole };

    explicit FontFamilyRows(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_families.size()) + 1; }
    // The family of a row: "" for the system row.
    QString familyAt(int row) const;

    void setFamilies(const QStringList &families);
    void setChecked(const QString &family);

signals:
    void countChanged();

private:
    int rowOf(const QString &family) const;
    // Each gives false when the rows cannot be kept in order; the caller then resets.
    bool removeRowsMissingFrom(const QStringList &families);
    bool insertRowsMissingFrom(const QStringList &families);

    QStringList m_families;
    QString m_checked;
};

} // namespace halvern
