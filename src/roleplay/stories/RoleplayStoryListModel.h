#pragma once

#include "roleplay/RoleplaySession.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace halvern {

class RoleplayStore;

// The sidebar's story list: the store's stories that the search keeps, newest first under
// their date headings, one row each; and the list's rename, delete and error alerts. Renames and
// deletes go to the store, and the list follows the store once the service agreed.
class RoleplayStoryListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the main window")
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString renameTargetID READ renameTargetID NOTIFY actionsChanged)
    Q_PROPERTY(QString renameText READ renameText WRITE setRenameText NOTIFY actionsChanged)
    Q_PROPERTY(QString deleteTargetID READ deleteTargetID NOTIFY actionsChanged)
    Q_PROPERTY(QString actionError READ actionError NOTIFY actionsChanged)
    Q_PROPERTY(bool showsActionError READ showsActionError NOTIFY actionsChanged)

public:
    enum Role {
        storyIDRole = Qt::UserRole + 1,
        titleRole,
        namesRole,
        avatarNameRole,
        avatarRole,
        hasAvatarRole,
        storyModeRole,
        groupKeyRole,
    };

    explicit RoleplayStoryListModel(RoleplayStore &store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    // The stories shown, in list order.
    const QList<RoleplaySession> &rows() const { return m_rows; }
    QStringList groupKeys() const { return m_groupKeys; }

    QString renameTargetID() const { return m_renameTarget ? m_renameTarget->id() : QString(); }
    QString renameText() const { return m_renameText; }
    void setRenameText(const QString &text);
    QString deleteTargetID() const { return m_deleteTarget ? m_deleteTarget->id() : QString(); }
    QString actionError() const { return m_actionError.value_or(QString()); }
    bool showsActionError() const { return m_actionError.has_value(); }

    // The row's menu: rename starts from the story's title.
    Q_INVOKABLE void beginRename(const QString &storyID);
    Q_INVOKABLE void commitRename();
    Q_INVOKABLE void cancelRename();
    Q_INVOKABLE void beginDelete(const QString &storyID);
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void cancelDelete();
    Q_INVOKABLE void dismissActionError();
    // Rebuilds from the store (it calls this itself when the store's stories change).
    void rebuild();

signals:
    void searchTextChanged();
    void countChanged();
    void actionsChanged();
    // A story was deleted on the service and left the store.
    void storyDeleted(const QString &storyID);

private:
    std::optional<RoleplaySession> storyOf(const QString &storyID) const;
    void setActionError(const QString &text);

    RoleplayStore &m_store;
    QString m_searchText;
    QList<RoleplaySession> m_rows;
    QStringList m_groupKeys;
    std::optional<RoleplaySession> m_renameTarget;
    QString m_renameText;
    std::optional<RoleplaySession> m_deleteTarget;
    std::optional<QString> m_actionError;
};

} // namespace halvern
