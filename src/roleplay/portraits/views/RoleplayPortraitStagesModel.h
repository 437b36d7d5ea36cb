#pragma once

#include "roleplay/RoleplayAffectionStage.h"
#include "roleplay/RoleplayPortrait.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
Q_MOC_INCLUDE("roleplay/portraits/RoleplayAlbum.h")

namespace halvern {

class RoleplayAlbum;

// The five stage tiles of one story character, from stranger to beloved: what each shows,
// whether it can be pressed, its badge and its context menu. A press opens a ready portrait
// (the view opens the viewer) or asks the album for a price.
class RoleplayPortraitStagesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(halvern::RoleplayAlbum *album READ album WRITE setAlbum NOTIFY inputsChanged)
    Q_PROPERTY(QString sessionID READ sessionID WRITE setSessionID NOTIFY inputsChanged)
    Q_PROPERTY(QString participantID READ participantID WRITE setParticipantID NOTIFY inputsChanged)
    // The character's affection; undefined when the story keeps none for it.
    Q_PROPERTY(QVariant affection READ affectionValue WRITE setAffectionValue NOTIFY inputsChanged)

public:
    // What a tile shows, the first that applies.
    enum class Look { ready, pending, busy, offer, retry, locked };
    Q_ENUM(Look)

    struct Tile {
        RoleplayAffection::Stage stage;
        RoleplayPortraitTarget target;
        std::optional<RoleplayPortrait> portrait;
        bool unlocked = false;
        bool busy = false;
        int readyCount = 0;
        Look look = Look::locked;
        bool enabled = false;
        bool hasRegenerate = false;
        int badge = 0; // 0: no badge
    };
    static Tile tile(const RoleplayAlbum &album, const QString &sessionID, const QString &participantID,
                     std::optional<int> affection, RoleplayAffection::Stage stage);

    enum Role {
        StageRole = Qt::UserRole + 1, TitleRole, AccessibleRole, UnlockedRole, LookRole, EnabledRole, BadgeRole,
        PortraitIDRole, LowerBoundRole, HasRegenerateRole
    };

    explicit RoleplayPortraitStagesModel(QObject *parent = nullptr);

    RoleplayAlbum *album() const { return m_album; }
    void setAlbum(RoleplayAlbum *album);
    QString sessionID() const { return m_sessionID; }
    void setSessionID(const QString &id);
    QString participantID() const { return m_participantID; }
    void setParticipantID(const QString &id);
    std::optional<int> affection() const { return m_affection; }
    void setAffection(std::optional<int> affection);
    QVariant affectionValue() const { return m_affection ? QVariant(*m_affection) : QVariant(); }
    void setAffectionValue(const QVariant &value);

    // The portrait id to open in the viewer for a ready tile; otherwise asks the price of an
    // enabled tile's stage and returns the empty text.
    Q_INVOKABLE QString press(int row);
    // The context menu's "draw again": a quote for a ready tile of an unlocked stage.
    Q_INVOKABLE void regenerate(int row);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void inputsChanged();

private:
    void refresh();
    Tile tileAt(int row) const;

    QPointer<RoleplayAlbum> m_album;
    QString m_sessionID;
    QString m_participantID;
    std::optional<int> m_affection;
    QMetaObject::Connection m_portraitsWatch;
    QMetaObject::Connection m_busyWatch;
};

} // namespace halvern
