#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace halvern {

class MascotTime;

// The side a pixel mascot faces and its turn: a change of `mirrored` after the first appearance
// plays the "turn" clip for its length (16/18 s) before the new side shows, when motion is
// allowed; otherwise the side changes at once. Flipping back during a turn cancels it; so does
// the mascot going away (a late timer of a gone owner never runs).
class MascotFacing : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString mood READ mood WRITE setMood NOTIFY moodChanged)
    Q_PROPERTY(bool mirrored READ mirrored WRITE setMirrored NOTIFY mirroredChanged)
    Q_PROPERTY(bool motionAllowed READ motionAllowed WRITE setMotionAllowed NOTIFY motionAllowedChanged)
    Q_PROPERTY(QString spriteName READ spriteName NOTIFY shownChanged)
    Q_PROPERTY(bool shownMirrored READ shownMirrored NOTIFY shownChanged)
    Q_PROPERTY(bool turning READ turning NOTIFY shownChanged)
public:
    explicit MascotFacing(QObject *parent = nullptr);

    QString mood() const { return m_mood; }
    void setMood(const QString &mood);
    bool mirrored() const { return m_mirrored; }
    void setMirrored(bool mirrored);
    bool motionAllowed() const { return m_motionAllowed; }
    void setMotionAllowed(bool allowed);

    // "turn" while turning (it has priority over every mood), else the mood.
    QString spriteName() const;
    bool shownMirrored() const { return m_facing.value_or(m_mirrored); }
    bool turning() const { return m_turning; }

    // The first appearance: the mascot faces its side at once.
    void appear();
    void classBegin() override {}
    void componentComplete() override { appear(); }

signals:
    void moodChanged();
    void mirroredChanged();
    void motionAllowedChanged();
    void shownChanged();

private:
    void face(bool side);

    MascotTime &m_time;
    QString m_mood = QStringLiteral("idle");
    bool m_mirrored = false;
    bool m_motionAllowed = true;
    bool m_appeared = false;
    std::optional<bool> m_facing;
    bool m_turning = false;
    quint64 m_turnGeneration = 0;
};

} // namespace halvern
