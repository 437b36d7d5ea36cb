#pragma once

#include "platform/async/TaskHandle.h"

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <optional>

namespace halvern {

class RoleplayStory;
class Sleeper;

// The four notices of a story as toasts: each shown while the story holds its notice and
// cleared after its lifetime, unless a newer notice of the same kind replaced it meanwhile (the
// newer one then gets a full lifetime of its own). Each toast is a map of plain fields for the
// views; an empty map while the notice is absent.
class RoleplayStoryToasts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the story screen")
    // {name}
    Q_PROPERTY(QVariantMap newCharacter READ newCharacter NOTIFY changed)
    // {name, leave, reason, text key and arguments as the toast shows them: textKey, args}
    Q_PROPERTY(QVariantMap presence READ presence NOTIFY changed)
    // {name, stage (raw), nickname ("" for none)}
    Q_PROPERTY(QVariantMap stageEvent READ stageEvent NOTIFY changed)
    // {name, delta, value, newStage (raw, "" when the stage stayed)}
    Q_PROPERTY(QVariantMap affection READ affection NOTIFY changed)

public:
    enum class Kind { newCharacter, presence, stageEvent, affection };
    static int lifetimeMs(Kind kind);

    RoleplayStoryToasts(RoleplayStory &story, Sleeper &sleeper, QObject *parent = nullptr);
    ~RoleplayStoryToasts() override;

    QVariantMap newCharacter() const;
    QVariantMap presence() const;
    QVariantMap stageEvent() const;
    QVariantMap affection() const;

signals:
    void changed();

private:
    std::optional<QUuid> noticeID(Kind kind) const;
    void clearNotice(Kind kind, const QUuid &id);
    void onNoticeChanged(Kind kind);

    QPointer<RoleplayStory> m_story;
    Sleeper &m_sleeper;
    struct Expiry {
        QUuid id;
        TaskHandle task;
    };
    std::array<std::optional<Expiry>, 4> m_expiries;
};

} // namespace halvern
