/*
 * Presents a character's affection stages as rows of tiles, one per portrait stage. Tiles are not
 * stored: tileAt computes one from the album, session, character and affection whenever a row is
 * read or pressed. A changed input or album signal therefore only has to announce that the rows
 * are to be read again, which refresh does. Pressing a tile either returns the id of a finished
 * picture or asks the album for a quote, and regenerate asks for a quote where a finished picture
 * exists.
 */
#include "RoleplayPortraitStagesModel.h"

#include "platform/i18n/Localization.h"
#include "roleplay/RoleplayAffection.h"
#include "roleplay/portraits/RoleplayAlbum.h"

#include <QMetaEnum>

namespace halvern {

using Stage = RoleplayAffection::Stage;
using Status = RoleplayPortrait::Status;

RoleplayPortraitStagesModel::RoleplayPortraitStagesModel(QObject *parent) : QAbstractListModel(parent) {}

RoleplayPortraitStagesModel::Tile RoleplayPortraitStagesModel::tile(const RoleplayAlbum &album, const QString &sessionID,
                                                                    const QString &participantID,
                                                                    std::optional<int> affection, Stage stage)
{
    Tile tile;
    tile.stage = stage;
    tile.target = {sessionID, participantID, RoleplayPortrait::Kind::portrait, stage, std::nullopt};
    tile.portrait = album.stagePortrait(participantID, stage);
    // The bound is inclusive: with a lower bound of 40, affection 40 unlocks the stage and 39 does
    // not. The stranger stage is open even when no affection is known; other stages stay closed
    // then.
    tile.unlocked = stage == Stage::stranger || (affection && *affection >= RoleplayAffection::lowerBound(stage));
    // The whole target is compared, so work on another stage, character or scene does not mark
    // this tile busy.
    tile.busy = album.busyTarget() == tile.target;
    tile.readyCount = album.readyCount(participantID, stage);
    const std::optional<Status> status = tile.portrait ? std::optional(tile.portrait->status) : std::nullopt;
    // The picture's own status comes before busy, so a ready picture stays visible while it is
    // being regenerated. Failed counts only on an unlocked stage, where it turns the offer into a
    // retry; on a locked one the tile shows locked.
    if (status == Status::ready)
        tile.look = Look::ready;
    else if (status == Status::pending)
        tile.look = Look::pending;
    else if (tile.busy)
        tile.look = Look::busy;
    else if (tile.unlocked)
        tile.look = status == Status::failed ? Look::retry : Look::offer;
    else
        tile.look = Look::locked;
    // Follows different rules from the look: a ready tile cannot be pressed while busy, though it
    // still looks ready. When not busy, a ready picture can be opened even if its stage is locked,
    // for example after affection has dropped.
    if (tile.busy || status == Status::pending)
        tile.enabled = false;
    else if (status == Status::ready)
        tile.enabled = true;
    else
        tile.enabled = tile.unlocked;
    tile.hasRegenerate = tile.unlocked && status == Status::ready;
    // One ready picture needs no number, so a count of 1 gives 0 and a count of 3 gives 3.
    tile.badge = status == Status::ready && tile.readyCount >= 2 ? tile.readyCount : 0;
    return tile;
}

void RoleplayPortraitStagesModel::setAlbum(RoleplayAlbum *album)
{
    if (m_album == album)
        return;
    // The connections to the old album are cut before the switch, so its later signals cannot
    // refresh rows that belong to the new one.
    disconnect(m_portraitsWatch);
    disconnect(m_busyWatch);
    // The rows exist only with an album.
    beginResetModel();
    // Has to happen inside the reset, because rowCount depends on m_album and views must not see
    // the number of rows change unannounced.
    m_album = album;
    endResetModel();
    if (album) {
        m_portraitsWatch = connect(album, &RoleplayAlbum::portraitsChanged, this, &RoleplayPortraitStagesModel::refresh);
        m_busyWatch = connect(album, &RoleplayAlbum::busyTargetChanged, this, &RoleplayPortraitStagesModel::refresh);
    }
    emit inputsChanged();
}

void RoleplayPortraitStagesModel::setSessionID(const QString &id)
{
    if (m_sessionID == id)
        return;
    m_sessionID = id;
    emit inputsChanged();
    refresh();
}

void RoleplayPortraitStagesModel::setParticipantID(const QString &id)
{
    if (m_participantID == id)
        return;
    m_participantID = id;
    emit inputsChanged();
    refresh();
}

void RoleplayPortraitStagesModel::setAffection(std::optional<int> affection)
{
    if (m_affection == affection)
        return;
    m_affection = affection;
    emit inputsChanged();
    refresh();
}

void RoleplayPortraitStagesModel::setAffectionValue(const QVariant &value)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    // A missing, null or non-numeric value becomes "unknown" and not 0, which is what an undefined
    // affection from QML needs.
    setAffection(value.isValid() && !value.isNull() && ok ? std::optional(number) : std::nullopt);
}

void RoleplayPortraitStagesModel::refresh()
{
    // All rows are announced, since one input can alter several tiles. The guard avoids building
    // an index for row -1 when there is no album.
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1));
}

// Needs an album and a row within portraitStages; press, regenerate and data check both before
// calling.
RoleplayPortraitStagesModel::Tile RoleplayPortraitStagesModel::tileAt(int row) const
{
    return tile(*m_album, m_sessionID, m_participantID, m_affection, RoleplayAffection::portraitStages().at(row));
}

// A non-empty result is the id of a picture to open. An empty one means that a quote was started
// or that the press had no effect.
QString RoleplayPortraitStagesModel::press(int row)
{
    if (!m_album || row < 0 || row >= rowCount())
        return QString();
    const Tile shown = tileAt(row);
    if (!shown.enabled)
        return QString();
    if (shown.look == Look::ready)
        return shown.portrait->id;
    m_album->startQuote(shown.target);
    return QString();
}

void RoleplayPortraitStagesModel::regenerate(int row)
{
    if (!m_album || row < 0 || row >= rowCount())
        return;
    const Tile shown = tileAt(row);
    // hasRegenerate stays true while the tile is busy, so busy is tested separately to keep a
    // second quote from starting for the same target.
    if (shown.hasRegenerate && !shown.busy)
        m_album->startQuote(shown.target);
}

int RoleplayPortraitStagesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_album ? 0 : int(RoleplayAffection::portraitStages().size());
}

QVariant RoleplayPortraitStagesModel::data(const QModelIndex &index, int role) const
{
    if (!m_album || !index.isValid() || index.row() >= rowCount())
        return {};
    const Tile shown = tileAt(index.row());
    const QString title = localized(RoleplayAffection::titleKey(shown.stage));
    switch (role) {
    case StageRole:
        return RoleplayAffection::rawValue(shown.stage);
    case TitleRole:
        return title;
    case AccessibleRole:
        return localizedFormat(QStringLiteral("roleplay.portrait.stageA11y"), {title});
    case UnlockedRole:
        return shown.unlocked;
    case LookRole:
        // QML receives the enumerator's name as a string, so renaming a Look value also changes
        // what the delegates must compare against.
        return QString::fromLatin1(QMetaEnum::fromType<Look>().valueToKey(int(shown.look)));
    case EnabledRole:
        return shown.enabled;
    case BadgeRole:
        return shown.badge;
    case PortraitIDRole:
        return shown.portrait ? shown.portrait->id : QString();
    case LowerBoundRole:
        return RoleplayAffection::lowerBound(shown.stage);
    case HasRegenerateRole:
        return shown.hasRegenerate;
    default:
        return {};
    }
}

QHash<int, QByteArray> RoleplayPortraitStagesModel::roleNames() const
{
    // These names are what delegates bind to. "tileEnabled" does not collide with the enabled
    // property that a QML Item already has.
    return {{StageRole, "stage"},         {TitleRole, "title"},       {AccessibleRole, "accessibleName"},
            {UnlockedRole, "unlocked"},   {LookRole, "look"},         {EnabledRole, "tileEnabled"},
            {BadgeRole, "badge"},         {PortraitIDRole, "portraitID"}, {LowerBoundRole, "lowerBound"},
            {HasRegenerateRole, "hasRegenerate"}};
}

} // namespace halvern
