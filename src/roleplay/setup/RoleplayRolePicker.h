#pragma once

#include "roleplay/RoleCard.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// Chooses library characters by id: single choice (a limit of 1 or less: a choice replaces the
// selection and closes the screen) or multiple choice up to the limit. The selection belongs to
// the caller, which owns the picker and follows selectionChanged; the search never changes it.
class RoleplayRolePicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the screen that offers the characters")
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(QStringList selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(int limit READ limit CONSTANT)
    Q_PROPERTY(bool isMultiple READ isMultiple CONSTANT)
    Q_PROPERTY(QString noneTitle READ noneTitle CONSTANT)
    Q_PROPERTY(QString footer READ footer NOTIFY footerChanged)
    Q_PROPERTY(QString screenTitle READ screenTitle CONSTANT)
    // {id, name, description, avatar, selected, limitReached} per character shown.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(bool showsNoneRow READ showsNoneRow NOTIFY rowsChanged)
    Q_PROPERTY(bool showsEmptySearch READ showsEmptySearch NOTIFY rowsChanged)

public:
    // `noneTitle` empty: no row for choosing nobody. Titles are localisation keys.
    RoleplayRolePicker(int limit, QString screenTitle, QString noneTitle = {}, QObject *parent = nullptr);

    // Characters whose name, description or one of whose tags contains the trimmed query, by a
    // case- and diacritic-insensitive test, in the given order and each once; all for a blank query.
    static QList<RoleCard> filterRoles(const QList<RoleCard> &roles, const QString &query);
    // The selection after choosing `id` in multiple choice: removed when chosen, appended while
    // under the limit, else unchanged.
    static QStringList toggled(QStringList selection, const QString &id, int limit);

    const QList<RoleCard> &roles() const { return m_roles; }
    void setRoles(const QList<RoleCard> &roles);
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    QStringList selection() const { return m_selection; }
    void setSelection(const QStringList &selection);
    int limit() const { return m_limit; }
    bool isMultiple() const { return m_limit > 1; }
    QString noneTitle() const { return m_noneTitle; }
    QString screenTitle() const { return m_screenTitle; }
    // Shown under the character rows in multiple choice only.
    QString footer() const { return isMultiple() ? m_footer : QString(); }
    void setFooter(const QString &footer);

    QList<RoleCard> filteredRoles() const { return filterRoles(m_roles, m_query); }
    bool isSelected(const QString &id) const { return m_selection.contains(id); }
    bool limitReached(const QString &id) const;
    QVariantList rows() const;
    bool showsNoneRow() const { return !m_noneTitle.isEmpty() && m_query.isEmpty(); }
    bool showsEmptySearch() const { return !m_query.isEmpty() && filteredRoles().isEmpty(); }

    // Both answer whether the screen closes now.
    Q_INVOKABLE bool toggle(const QString &id);
    Q_INVOKABLE bool selectNone();

signals:
    void queryChanged();
    void selectionChanged();
    void footerChanged();
    void rowsChanged();

private:
    QList<RoleCard> m_roles;
    QString m_query;
    QStringList m_selection;
    int m_limit;
    QString m_screenTitle;
    QString m_noneTitle;
    QString m_footer;
};

} // namespace halvern
