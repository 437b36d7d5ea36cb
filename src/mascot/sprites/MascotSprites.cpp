/*
 * Builds clips as lists of sheet cells from fixed tables, without loading a picture. clip() looks
 * up the kind of a name, lets that kind decide what goes into the intro and the loop, then
 * switches sheets for a mirrored view. frameAt() later maps a running frame number onto the
 * result. Names outside the table end in the shared idle loop, which also follows every reaction.
 */
#include "MascotSprites.h"

#include <array>

namespace halvern {

// Frame numbers run through the intro and then wrap in the loop. A 24-frame reaction has an intro
// of 55, so f = 55 shows loop[0], and so does f = 1511 after the 1456 idle frames.
std::optional<MascotFrame> MascotClip::frameAt(qint64 f) const
{
    f = qMax<qint64>(0, f);
    const qint64 i = intro.size();
    const qint64 l = loop.size();
    if (f < i)
        return intro[f];
    if (l > 0)
        return loop[(f - i) % l];
    // A clip without a loop holds its last frame: "turn" stays on cell 15 from f = 15 on.
    if (i > 0)
        return intro.last();
    return std::nullopt;
}

namespace MascotSprites {

namespace {

struct KindRow {
    const char *name;
    Kind kind;
};

// The number is how many cells clip() takes from the sheet. Lingering rows carry 0 because their
// split comes from lingeringIntro() and lingeringEnd instead.
const std::array<KindRow, 17> kKinds{{
    {"happy", {KindCase::reaction, 24}},
    {"proud", {KindCase::reaction, 24}},
    {"love", {KindCase::reaction, 24}},
    {"surprised", {KindCase::reaction, 24}},
    {"dizzy", {KindCase::reaction, 24}},
    {"wave", {KindCase::reaction, 24}},
    {"celebrate", {KindCase::reaction, 32}},
    {"shy", {KindCase::reaction, 24}},
    {"huff", {KindCase::reaction, 24}},
    {"thinking", {KindCase::lingering, 0}},
    {"worried", {KindCase::lingering, 0}},
    {"sleepy", {KindCase::lingering, 0}},
    {"crying", {KindCase::lingering, 0}},
    {"offline", {KindCase::lingering, 0}},
    {"alarm", {KindCase::lingering, 0}},
    {"working", {KindCase::loop, 24}},
    {"turn", {KindCase::once, 16}},
}};

// A lingering clip uses frames 0–24 of its sheet.
constexpr int lingeringEnd = 25;
// Frames in one idle run; a fidget's rest counts these runs, not frames.
constexpr int idleRun = 40;
constexpr int reactionPause = 7;

} // namespace

std::optional<Kind> kind(const QString &name)
{
    for (const auto &row : kKinds)
        if (name == QLatin1String(row.name))
            return row.kind;
    return std::nullopt;
}

QStringList kindNames()
{
    QStringList names;
    for (const auto &row : kKinds)
        names << QString::fromLatin1(row.name);
    return names;
}

int lingeringIntro(const QString &name)
{
    static const QHash<QString, int> intros{{"thinking", 10}, {"worried", 16}, {"sleepy", 13},
                                            {"crying", 8},    {"offline", 9},  {"alarm", 8}};
    return intros.value(name, 8);
}

bool hasMirroredSheet(const QString &name)
{
    // Only names listed here are redirected to an "_m" sheet, so a name added here needs that
    // sheet to exist.
    return name == QLatin1String("thinking") || name == QLatin1String("sleepy") || name == QLatin1String("offline");
}

const QList<Fidget> &fidgets()
{
    // Each row rests first and then plays its fidget: the first gives 4 x 40 = 160 idle frames,
    // then 32 of "lookAround". The six rows add up to 1280 idle and 176 fidget frames.
    static const QList<Fidget> table{{4, "lookAround", 32}, {6, "preen", 24}, {5, "stretch", 32},
                                     {7, "dance", 32},      {4, "preen", 24}, {6, "lookAround", 32}};
    return table;
}

QString sheetName(const QString &name)
{
    return QStringLiteral("MascotSprite_") + name;
}

QList<MascotFrame> frames(const QString &name, int first, int end)
{
    QList<MascotFrame> list;
    const QString sheet = sheetName(name);
    // An end at or below first gives an empty list.
    for (int i = first; i < end; ++i)
        list.append({sheet, i});
    return list;
}

MascotClip reactionClip(const QString &name, int count)
{
    MascotClip clip;
    // The reaction plays twice with a short idle pause between: 24 + 7 + 24 = 55 frames, about 3
    // seconds.
    clip.intro = frames(name, 0, count) + frames(QStringLiteral("idle"), 0, reactionPause) + frames(name, 0, count);
    clip.loop = idleClip().loop;
    return clip;
}

MascotClip lingeringClip(const QString &name)
{
    const int k = lingeringIntro(name);
    // The loop starts at the cell after the intro, so the motion runs on without a jump:
    // "thinking" plays cells 0 to 9 once, then repeats 10 to 24.
    return {frames(name, 0, k), frames(name, k, lingeringEnd)};
}

const MascotClip &idleClip()
{
    // Function-local statics are initialised once, also on concurrent first use.
    static const MascotClip idle = [] {
        MascotClip clip;
        for (const Fidget &row : fidgets()) {
            for (int r = 0; r < row.rest; ++r)
                clip.loop += frames(QStringLiteral("idle"), 0, idleRun);
            clip.loop += frames(row.fidget, 0, row.count);
        }
        return clip;
    }();
    return idle;
}

MascotClip clip(const QString &name, bool mirrored)
{
    const auto k = kind(name);
    // "idle" itself takes this path, since it has no row in the table.
    if (!k)
        return idleClip();
    MascotClip result;
    switch (k->which) {
    case KindCase::reaction:
        result = reactionClip(name, k->count);
        break;
    case KindCase::loop:
        result.loop = frames(name, 0, k->count);
        break;
    case KindCase::once:
        result.intro = frames(name, 0, k->count);
        break;
    case KindCase::lingering:
        result = lingeringClip(name);
        break;
    }
    if (mirrored && hasMirroredSheet(name)) {
        const QString own = sheetName(name);
        const QString flipped = own + QStringLiteral("_m");
        for (auto *list : {&result.intro, &result.loop})
            for (MascotFrame &frame : *list)
                if (frame.sheet == own)
                    frame.sheet = flipped;
    }
    return result;
}

// For 16 frames this is (16000 + 17) / 18 = 889 ms, where plain integer division would give 888.
qint64 onceDurationMs(const QString &name)
{
    const auto k = kind(name);
    if (!k || k->which != KindCase::once)
        return 0;
    // Rounded up, so the last frame of the clip is on screen before the wait ends.
    return (qint64(k->count) * 1000 + framesPerSecond - 1) / framesPerSecond;
}

} // namespace MascotSprites

} // namespace halvern
