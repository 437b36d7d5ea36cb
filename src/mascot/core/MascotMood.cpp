/*
 * Converts moods to and from their names, and lines, cues and groups to and from the variant maps
 * and lists used by QML. Both directions rest on kNames: toVariant writes a mood by its name, and
 * fromVariant gives no value when the name is unknown.
 */
#include "MascotMood.h"

#include <array>

namespace halvern {

namespace {
// Has to follow the order of MascotMood, as name() uses the enum value as index and fromName() the
// index as value: "proud" is entry 3 and MascotMood::proud is 3.
const std::array<const char *, 16> kNames{"idle",     "working", "happy",  "proud",   "love", "thinking",
                                          "worried",  "surprised", "sleepy", "dizzy", "crying", "offline",
                                          "wave",     "celebrate", "shy",    "huff"};
} // namespace

namespace MascotMoods {

QString name(MascotMood mood)
{
    return QString::fromLatin1(kNames[size_t(mood)]);
}

std::optional<MascotMood> fromName(const QString &name)
{
    for (size_t i = 0; i < kNames.size(); ++i)
        if (name == QLatin1String(kNames[i]))
            return MascotMood(i);
    return std::nullopt;
}

QStringList allNames()
{
    QStringList names;
    for (const char *n : kNames)
        names << QString::fromLatin1(n);
    return names;
}

} // namespace MascotMoods

QVariantMap MascotLine::toVariant() const
{
    return {{"text", text}, {"mood", MascotMoods::name(mood)}};
}

// An empty text still makes a line; a missing "text" key or an unknown mood does not.
std::optional<MascotLine> MascotLine::fromVariant(const QVariant &value)
{
    const QVariantMap map = value.toMap();
    const auto mood = MascotMoods::fromName(map.value("mood").toString());
    if (!map.contains("text") || !mood)
        return std::nullopt;
    return MascotLine{map.value("text").toString(), *mood};
}

QVariantMap MascotCue::toVariant() const
{
    QVariantMap map{{"id", id}, {"mood", MascotMoods::name(mood)}};
    if (line)
        map.insert("line", line->toVariant());
    return map;
}

// A missing or malformed line leaves a valid cue without a line, while a missing id or an unknown
// mood rejects the whole cue. An id that is not a number reads as 0.
std::optional<MascotCue> MascotCue::fromVariant(const QVariant &value)
{
    const QVariantMap map = value.toMap();
    const auto mood = MascotMoods::fromName(map.value("mood").toString());
    if (!map.contains("id") || !mood)
        return std::nullopt;
    return MascotCue{map.value("id").toLongLong(), MascotLine::fromVariant(map.value("line")), *mood};
}

QList<MascotLine> linesFromVariant(const QVariant &value)
{
    QList<MascotLine> lines;
    for (const QVariant &item : value.toList())
        if (auto line = MascotLine::fromVariant(item))
            lines.append(*line);
    return lines;
}

// A group whose entries are all skipped stays in the list as an empty group, so the later groups
// keep their positions.
QList<MascotLineGroup> groupsFromVariant(const QVariant &value)
{
    QList<MascotLineGroup> groups;
    for (const QVariant &item : value.toList())
        groups.append(linesFromVariant(item));
    return groups;
}

QVariantList linesToVariant(const QList<MascotLine> &lines)
{
    QVariantList list;
    for (const MascotLine &line : lines)
        list.append(line.toVariant());
    return list;
}

QVariantList groupsToVariant(const QList<MascotLineGroup> &groups)
{
    QVariantList list;
    for (const MascotLineGroup &group : groups)
        list.append(QVariant(linesToVariant(group))); // one entry per group, not its lines
    return list;
}

} // namespace halvern
