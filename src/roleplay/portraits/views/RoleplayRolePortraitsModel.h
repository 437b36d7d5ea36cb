#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
Q_MOC_INCLUDE("roleplay/portraits/RoleplayAlbum.h")
Q_MOC_INCLUDE("roleplay/store/RoleplayStore.h")

namespace halvern {

class RoleplayAlbum;
class RoleplayStore;

// The finished pictures of one library character for its detail page, taken from the one
// album the store keeps for that character (made there first when there is none).
class RoleplayRolePortraitsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString roleID READ roleID WRITE setRoleID NOTIFY roleIDChanged)
    // The store the album comes from; the app's own when none is set.
    Q_PROPERTY(halvern::RoleplayStore *store READ store WRITE setStore NOTIFY roleIDChanged)
    Q_PROPERTY(halvern::RoleplayAlbum *album READ album NOTIFY roleIDChanged)
    // {portraitID, wide, accessibleName} per ready picture, in album order.
    Q_PROPERTY(QVariantList portraits READ portraits NOTIFY changed)
    // The one-line text without pictures: empty until the album has loaded.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)

public:
    explicit RoleplayRolePortraitsModel(QObject *parent = nullptr) : QObject(parent) {}

    QString roleID() const { return m_roleID; }
    void setRoleID(const QString &id);
    RoleplayStore *store() const;
    void setStore(RoleplayStore *store);
    RoleplayAlbum *album() const;
    QVariantList portraits() const;
    QString emptyText() const;

signals:
    void roleIDChanged();
    void changed();

private:
    void attach();

    QString m_roleID;
    QPointer<RoleplayStore> m_store;
    QPointer<RoleplayAlbum> m_watched;
    QList<QMetaObject::Connection> m_watches;
};

} // namespace halvern
