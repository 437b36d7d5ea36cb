#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace halvern {

// One frame of a clip: a cell of a sheet ("MascotSprite_<name>", "_m" for a mirrored one).
struct MascotFrame {
    QString sheet;
    int index = 0;
    friend bool operator==(const MascotFrame &, const MascotFrame &) = default;
};

// An intro played once from the start, then a loop repeated while the clip is shown.
struct MascotClip {
    QList<MascotFrame> intro;
    QList<MascotFrame> loop;

    // The frame for frame number `f` (>= 0; a negative number counts as 0); none for an empty clip.
    std::optional<MascotFrame> frameAt(qint64 f) const;
};

// The tables that turn a sprite name into a clip. No instances.
namespace MascotSprites {

enum class KindCase { reaction, loop, once, lingering };
struct Kind {
    KindCase which;
    int count = 0; // the frames of the sheet used; 0 for lingering
};

// The kind of each sprite of the table; none for a name outside it ("idle" included).
std::optional<Kind> kind(const QString &name);
// Every name of the table, in table order.
QStringList kindNames();
// Intro frames of a lingering sprite (8 for a lingering name without a row).
int lingeringIntro(const QString &name);
bool hasMirroredSheet(const QString &name);

struct Fidget {
    int rest;
    QString fidget;
    int count;
};
const QList<Fidget> &fidgets();

QString sheetName(const QString &name);
// The frames first … end − 1 of the sheet of `name`.
QList<MascotFrame> frames(const QString &name, int first, int end);
MascotClip reactionClip(const QString &name, int count);
MascotClip lingeringClip(const QString &name);
// The idle clip (no intro, the 1456-frame idle loop), built once and shared.
const MascotClip &idleClip();
// The clip of a sprite; a name outside the table gives the idle clip.
MascotClip clip(const QString &name, bool mirrored);
// How long a "once" sprite of n frames plays at 18 frames a second, in ms; 0 for other kinds.
qint64 onceDurationMs(const QString &name);

constexpr int framesPerSecond = 18;
constexpr int cellWidth = 160;
constexpr int cellHeight = 180;

} // namespace MascotSprites

} // namespace halvern
