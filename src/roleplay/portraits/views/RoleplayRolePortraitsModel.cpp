/*
 * Lists the finished pictures of one character from the album its store hands out for the id. A
 * new id or store runs attach(), which moves the signal connections to the matching album and
 * starts its loading. From then on the album's signals are passed on as changed(), and the lists
 * are built afresh on each read.
 */
#include "RoleplayRolePortraitsModel.h"

#include "platform/i18n/Localization.h"
#include "roleplay/RoleplayAffection.h"
#include "roleplay/portraits/RoleplayAlbum.h"
#include "roleplay/store/RoleplayStore.h"

namespace halvern {

void RoleplayRolePortraitsModel::setRoleID(const QString &id)
{
    if (m_roleID == id)
        return;
    m_roleID = id;
    attach();
}

RoleplayStore *RoleplayRolePortraitsModel::store() const
{
    // The QPointer turns null when a store that was set is destroyed, so the shared store takes
    // over then too.
    return m_store ? m_store.data() : &RoleplayStore::shared();
}

void RoleplayRolePortraitsModel::setStore(RoleplayStore *store)
{
    if (m_store == store)
        return;
    m_store = store;
    attach();
}

RoleplayAlbum *RoleplayRolePortraitsModel::album() const
{
    // Taken from the store on every use, so the section never keeps an album of its own.
    return m_roleID.isEmpty() ? nullptr : store()->album(RoleplayAlbumScope::role(m_roleID));
}

void RoleplayRolePortraitsModel::attach()
{
    // Without this the former album would go on emitting changed() here, and returning to an
    // earlier id would connect its album twice.
    for (const auto &connection : std::as_const(m_watches))
        disconnect(connection);
    m_watches.clear();
    m_watched = album();
    if (m_watched) {
        m_watches << connect(m_watched, &RoleplayAlbum::portraitsChanged, this, &RoleplayRolePortraitsModel::changed);
        m_watches << connect(m_watched, &RoleplayAlbum::hasLoadedChanged, this, &RoleplayRolePortraitsModel::changed);
        // Loading starts after the connections are made, so a signal sent during the call is heard
        // as well.
        m_watched->startLoad();
    }
    emit roleIDChanged();
    emit changed();
}

QVariantList RoleplayRolePortraitsModel::portraits() const
{
    QVariantList list;
    const RoleplayAlbum *source = album();
    if (!source)
        return list;
    for (const RoleplayPortrait &portrait : source->readyPortraits()) {
        const QString key = portrait.stage ? RoleplayAffection::titleKey(*portrait.stage) : QStringLiteral("roleplay.album.scene");
        list << QVariantMap{{QStringLiteral("portraitID"), portrait.id},
                            {QStringLiteral("wide"), portrait.kind == RoleplayPortrait::Kind::cg},
                            {QStringLiteral("accessibleName"), localized(key)}};
    }
    return list;
}

QString RoleplayRolePortraitsModel::emptyText() const
{
    const RoleplayAlbum *source = album();
    return source && source->hasLoaded() ? localized(QStringLiteral("roleplay.library.portraits.empty")) : QString();
}

} // namespace halvern
