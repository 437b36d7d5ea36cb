#pragma once

#include "roleplay/RoleplayParticipant.h"
#include "roleplay/RoleplayPortrait.h"
#include "roleplay/RoleplaySession.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
Q_MOC_INCLUDE("roleplay/portraits/RoleplayAlbum.h")
Q_MOC_INCLUDE("roleplay/store/RoleplayStore.h")
Q_MOC_INCLUDE("roleplay/store/RoleplayStory.h")

namespace halvern {

class RoleplayAlbum;
class RoleplayStory;

// Everything the album sheet of a story derives from the story and its album on each change:
// the characters with their affection, the scene to draw and whether it can be drawn now, and
// what the scenes section shows.
class RoleplayAlbumScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(halvern::RoleplayAlbum *album READ album WRITE setAlbum NOTIFY changed)
    Q_PROPERTY(halvern::RoleplayStory *story READ story WRITE setStory NOTIFY changed)
    Q_PROPERTY(QString sessionID READ sessionID NOTIFY changed)
    // {id, name, avatar, hasAffection, affection} per character, in stored order.
    Q_PROPERTY(QVariantList characters READ characters NOTIFY changed)
    Q_PROPERTY(bool hasSceneButton READ hasSceneButton NOTIFY changed)
    Q_PROPERTY(bool sceneEnabled READ sceneEnabled NOTIFY changed)
    Q_PROPERTY(bool sceneBusy READ sceneBusy NOTIFY changed)
    // "grid", "empty", "loading" or "none".
    Q_PROPERTY(QString scenesLook READ scenesLook NOTIFY changed)
    // {portraitID, status} per scene, in album order.
    Q_PROPERTY(QVariantList scenes READ scenes NOTIFY changed)

public:
    explicit RoleplayAlbumScreenModel(QObject *parent = nullptr) : QObject(parent) {}

    // The character a new scene is drawn for: the one who spoke last (players, the narrator and
    // "旁白" skipped); the first character when that speaker is gone or nobody spoke.
    static std::optional<RoleplayParticipant> sceneParticipant(const QList<RoleplayParticipant> &characters,
                                                               const QList<RoleplayMessage> &messages);
    static RoleplayPortraitTarget sceneTarget(const QString &sessionID, const RoleplayParticipant &participant);

    RoleplayAlbum *album() const { return m_album; }
    void setAlbum(RoleplayAlbum *album);
    RoleplayStory *story() const { return m_story; }
    void setStory(RoleplayStory *story);
    QString sessionID() const;
    QVariantList characters() const;
    bool hasSceneButton() const { return sceneParticipant().has_value(); }
    bool sceneEnabled() const;
    bool sceneBusy() const;
    QString scenesLook() const;
    QVariantList scenes() const;
    std::optional<RoleplayParticipant> sceneParticipant() const;

    // Asks the price of a scene of the chosen character.
    Q_INVOKABLE void drawScene();
    // Starts the album's load (joined when one runs).
    Q_INVOKABLE void load();

signals:
    void changed();

private:
    QList<RoleplayParticipant> characterList() const;
    void watch(QObject *source);
    // Follows the current album and story, and re-derives.
    void rewatch();

    QPointer<RoleplayAlbum> m_album;
    QPointer<RoleplayStory> m_story;
    QList<QMetaObject::Connection> m_watches;
};

} // namespace halvern
