#pragma once

#include "mascot/core/MascotMood.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace halvern {

// What a screen asks the mascot to show; each field goes to the talking mascot's field of the
// same name.
struct MascotScene {
    MascotMood baseMood = MascotMood::idle;
    std::optional<MascotLine> status;
    QVariant statusID = 0;
    std::optional<MascotCue> cue;
    QList<MascotLineGroup> tips;
    QList<MascotLine> busyLines;
    bool canDoze = true;

    static MascotScene idle() { return {}; }
    friend bool operator==(const MascotScene &a, const MascotScene &b);

    // QML form: a map with the field names as keys (missing keys keep their defaults).
    QVariantMap toVariant() const;
    static MascotScene fromVariant(const QVariant &value);
};

// The one place a screen publishes its scene; the entry that came on screen last owns it.
// Storing an equal value notifies nobody.
class MascotStage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool hasScene READ hasScene NOTIFY sceneChanged)
    // The scene to draw: the published one, else the idle scene.
    Q_PROPERTY(QVariantMap shownScene READ shownScene NOTIFY sceneChanged)
public:
    static MascotStage &shared();
    static MascotStage *create(QQmlEngine *, QJSEngine *);

    std::optional<MascotScene> scene() const { return m_scene; }
    std::optional<QUuid> owner() const { return m_owner; }
    bool hasScene() const { return m_scene.has_value(); }
    QVariantMap shownScene() const { return m_scene.value_or(MascotScene::idle()).toVariant(); }

    void setScene(const std::optional<MascotScene> &scene);
    void setOwner(const std::optional<QUuid> &owner);
    // Stores the scene only for the current owner.
    void update(const MascotScene &scene, const QUuid &owner);
    // Empties the stage when `owner` owns it.
    void release(const QUuid &owner);

signals:
    void sceneChanged();
    void ownerChanged();

private:
    MascotStage() = default;
    std::optional<MascotScene> m_scene;
    std::optional<QUuid> m_owner;
};

// Attached to a screen's view: while `onScreen`, it publishes `scene`. Coming on screen takes the
// stage; a later scene change updates it only while this entry still owns it; leaving (or being
// destroyed) releases it.
class MascotStageEntry : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QVariantMap scene READ sceneValue WRITE setSceneValue NOTIFY sceneChanged)
    Q_PROPERTY(bool onScreen READ onScreen WRITE setOnScreen NOTIFY onScreenChanged)
public:
    explicit MascotStageEntry(QObject *parent = nullptr);
    ~MascotStageEntry() override;

    QUuid id() const { return m_id; }
    MascotScene scene() const { return m_scene; }
    void setScene(const MascotScene &scene);
    QVariantMap sceneValue() const { return m_scene.toVariant(); }
    void setSceneValue(const QVariantMap &value) { setScene(MascotScene::fromVariant(value)); }
    bool onScreen() const { return m_onScreen; }
    void setOnScreen(bool value);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void sceneChanged();
    void onScreenChanged();

private:
    void cameOnScreen();
    void leftScreen();

    const QUuid m_id = QUuid::createUuid();
    MascotScene m_scene;
    bool m_onScreen = true;
    bool m_complete = false;
    bool m_shown = false;
};

// Hides the floating mascot while set; nothing in the app sets it.
class MascotLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool hidden READ hidden WRITE setHidden NOTIFY hiddenChanged)
public:
    static MascotLayout &shared();
    static MascotLayout *create(QQmlEngine *, QJSEngine *);
    bool hidden() const { return m_hidden; }
    void setHidden(bool value);

signals:
    void hiddenChanged();

private:
    MascotLayout() = default;
    bool m_hidden = false;
};

} // namespace halvern
