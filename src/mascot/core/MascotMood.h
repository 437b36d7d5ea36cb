#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace halvern {

// What the mascot feels; the sprite name of a mood is its case name.
enum class MascotMood {
    idle, working, happy, proud, love, thinking, worried, surprised,
    sleepy, dizzy, crying, offline, wave, celebrate, shy, huff
};

namespace MascotMoods {
QString name(MascotMood mood);
// The mood of a case name; none for anything else.
std::optional<MascotMood> fromName(const QString &name);
QStringList allNames();
} // namespace MascotMoods

// A line the mascot says: already localised words and the face shown meanwhile.
struct MascotLine {
    QString text;
    MascotMood mood = MascotMood::idle;
    friend bool operator==(const MascotLine &, const MascotLine &) = default;

    // QML form: {"text": …, "mood": "<case name>"}; none when it is not such a map.
    QVariantMap toVariant() const;
    static std::optional<MascotLine> fromVariant(const QVariant &value);
};

// A one-off prompt for the speaking mascot; a new id makes an equal prompt count again.
struct MascotCue {
    qint64 id = 0;
    std::optional<MascotLine> line;
    MascotMood mood = MascotMood::happy;
    friend bool operator==(const MascotCue &, const MascotCue &) = default;

    // QML form: {"id": n, "line": {…} or absent, "mood": "<case name>"}.
    QVariantMap toVariant() const;
    static std::optional<MascotCue> fromVariant(const QVariant &value);
};

using MascotLineGroup = QList<MascotLine>;

// QML lists of lines and of groups of lines; entries that are not lines are skipped.
QList<MascotLine> linesFromVariant(const QVariant &value);
QList<MascotLineGroup> groupsFromVariant(const QVariant &value);
QVariantList linesToVariant(const QList<MascotLine> &lines);
QVariantList groupsToVariant(const QList<MascotLineGroup> &groups);

} // namespace halvern
