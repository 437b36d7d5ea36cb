/*
 * Keeps the side asked for (m_mirrored) apart from the side on show (m_facing), so that a turn
 * clip can play between the two. Until appear() runs, m_facing is empty and the requested side
 * shows directly; after that face() makes each change of side.
 */
#include "MascotFacing.h"

#include "mascot/core/MascotTime.h"
#include "mascot/sprites/MascotSprites.h"

namespace halvern {

MascotFacing::MascotFacing(QObject *parent) : QObject(parent), m_time(MascotTime::current()) {}

void MascotFacing::setMood(const QString &mood)
{
    if (m_mood == mood)
        return;
    m_mood = mood;
    emit moodChanged();
    emit shownChanged();
}

void MascotFacing::setMirrored(bool mirrored)
{
    if (m_mirrored == mirrored)
        return;
    m_mirrored = mirrored;
    emit mirroredChanged();
    if (m_appeared)
        face(mirrored);
    else
        emit shownChanged();
}

void MascotFacing::setMotionAllowed(bool allowed)
{
    // Read only when face() starts a turn; one under way plays to its end.
    if (m_motionAllowed == allowed)
        return;
    m_motionAllowed = allowed;
    emit motionAllowedChanged();
}

QString MascotFacing::spriteName() const
{
    return m_turning ? QStringLiteral("turn") : m_mood;
}

void MascotFacing::appear()
{
    if (m_appeared)
        return;
    m_appeared = true;
    m_facing = m_mirrored;
    emit shownChanged();
}

void MascotFacing::face(bool side)
{
    ++m_turnGeneration; // cancels a turn under way
    // m_facing keeps the old side during a turn, so flipping back finds it equal to side and
    // settles at once below.
    if (m_facing && *m_facing != side && m_motionAllowed) {
        m_turning = true;
        emit shownChanged();
        const quint64 generation = m_turnGeneration;
        m_time.after(MascotSprites::onceDurationMs(QStringLiteral("turn")), this, [this, generation, side] {
            // A later face() has raised the counter, so this timer's result is stale.
            if (generation != m_turnGeneration)
                return;
            m_facing = side;
            m_turning = false;
            emit shownChanged();
        });
        return;
    }
    m_turning = false;
    m_facing = side;
    emit shownChanged();
}

} // namespace halvern
