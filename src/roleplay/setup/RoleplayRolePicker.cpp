/*
 * Implements choosing characters from a list by id, with a text search over it. The full role
 * list, query and selection are stored, and the rows are derived from them on each read. Changes
 * of query or selection also raise rowsChanged(), and the setters stay silent when given the value
 * they already hold. The toggle methods change the selection and tell the caller whether to close.
 */
#include "RoleplayRolePicker.h"

#include "model/search/TextFolding.h"

#include <QVariantMap>

namespace halvern {

RoleplayRolePicker::RoleplayRolePicker(int limit, QString screenTitle, QString noneTitle, QObject *parent)
    : QObject(parent), m_limit(limit), m_screenTitle(std::move(screenTitle)), m_noneTitle(std::move(noneTitle))
{
    // The rows depend on both values, so forwarding here spares the setters a second emit.
    connect(this, &RoleplayRolePicker::queryChanged, this, &RoleplayRolePicker::rowsChanged);
    connect(this, &RoleplayRolePicker::selectionChanged, this, &RoleplayRolePicker::rowsChanged);
}

QList<RoleCard> RoleplayRolePicker::filterRoles(const QList<RoleCard> &roles, const QString &query)
{
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty())
        return roles;
    // Query and texts are folded the same way before comparing; the query needs it just once.
    const std::string needle = foldText(trimmed);
    const auto matches = [&](const QString &text) { return foldedContains(foldText(text), needle); };
    QList<RoleCard> found;
    for (const RoleCard &role : roles) {
        bool hit = matches(role.name()) || matches(role.description());
        // Tags are tried until the first hit, and the role is added after the loop, so several
        // matching tags still give one entry.
        for (const QString &tag : role.tags()) {
            if (hit)
                break;
            hit = matches(tag);
        }
        if (hit)
            found.append(role);
    }
    return found;
}

// With a limit of 2 and [a, b], choosing c changes nothing; choosing a gives [b], and c then gives
// [b, c].
QStringList RoleplayRolePicker::toggled(QStringList selection, const QString &id, int limit)
{
    if (const qsizetype at = selection.indexOf(id); at >= 0)
        selection.removeAt(at);
    else if (selection.size() < limit)
        selection.append(id);
    return selection;
}

void RoleplayRolePicker::setRoles(const QList<RoleCard> &roles)
{
    if (m_roles == roles)
        return;
    m_roles = roles;
    emit rowsChanged();
}

void RoleplayRolePicker::setQuery(const QString &query)
{
    if (m_query == query)
        return;
    m_query = query;
    emit queryChanged();
}

void RoleplayRolePicker::setSelection(const QStringList &selection)
{
    // This also ends the round trip when an owner answers selectionChanged() by setting the same
    // selection again.
    if (m_selection == selection)
        return;
    m_selection = selection;
    emit selectionChanged();
}

void RoleplayRolePicker::setFooter(const QString &footer)
{
    if (m_footer == footer)
        return;
    m_footer = footer;
    emit footerChanged();
}

bool RoleplayRolePicker::limitReached(const QString &id) const
{
    // A chosen character is exempt, so it can still be unchosen when the list is full.
    return isMultiple() && !isSelected(id) && m_selection.size() >= m_limit;
}

QVariantList RoleplayRolePicker::rows() const
{
    QVariantList rows;
    for (const RoleCard &role : filteredRoles()) {
        rows.append(QVariantMap{{"id", role.id()},
                                {"name", role.name()},
                                {"description", role.description()},
                                {"avatar", role.avatar()},
                                {"selected", isSelected(role.id())},
                                {"limitReached", limitReached(role.id())}});
    }
    return rows;
}

bool RoleplayRolePicker::toggle(const QString &id)
{
    // Choosing the current character again emits nothing but still closes the screen.
    if (!isMultiple()) {
        setSelection({id});
        return true;
    }
    setSelection(toggled(m_selection, id, m_limit));
    return false;
}

bool RoleplayRolePicker::selectNone()
{
    setSelection({});
    return true;
}

} // namespace halvern
