#pragma once

#include "model/values/RawEnum.h"

#include <QString>
#include <QUuid>

#include <cstddef>
#include <functional>

namespace halvern {

// What the detail column of a main window shows. Never stored.
class MacDestination {
public:
    // Declaration order matters: hashing starts from the case's position.
    enum class Kind { conversation, image, video, library, story, roleplayLibrary };

    static MacDestination conversation(const QUuid &id) { return MacDestination(Kind::conversation, id, {}); }
    static MacDestination image() { return MacDestination(Kind::image, {}, {}); }
    static MacDestination video() { return MacDestination(Kind::video, {}, {}); }
    static MacDestination library() { return MacDestination(Kind::library, {}, {}); }
    static MacDestination story(const QString &sessionID) { return MacDestination(Kind::story, {}, sessionID); }
    static MacDestination roleplayLibrary() { return MacDestination(Kind::roleplayLibrary, {}, {}); }

    Kind kind() const { return m_kind; }
    // The conversation's id; null for every other case.
    QUuid conversationID() const { return m_conversationID; }
    // The roleplay session's id; empty for every other case.
    QString storyID() const { return m_storyID; }

    // Same case, and for the two cases with a payload, the same payload.
    friend bool operator==(const MacDestination &a, const MacDestination &b)
    {
        return a.m_kind == b.m_kind && a.m_conversationID == b.m_conversationID && a.m_storyID == b.m_storyID;
    }

    std::size_t hash() const;

private:
    MacDestination(Kind kind, const QUuid &conversationID, const QString &storyID)
        : m_kind(kind), m_conversationID(conversationID), m_storyID(storyID)
    {
    }

    Kind m_kind;
    QUuid m_conversationID;
    QString m_storyID;
};

inline size_t qHash(const MacDestination &destination, size_t seed = 0)
{
    return destination.hash() ^ seed;
}

// The case names as the views and the tab preference spell them.
template<>
struct RawEnumTraits<MacDestination::Kind> {
    static constexpr bool iterable = false;
    static constexpr std::array<std::pair<MacDestination::Kind, const char *>, 6> cases{{
        {MacDestination::Kind::conversation, "conversation"},
        {MacDestination::Kind::image, "image"},
        {MacDestination::Kind::video, "video"},
        {MacDestination::Kind::library, "library"},
        {MacDestination::Kind::story, "story"},
        {MacDestination::Kind::roleplayLibrary, "roleplayLibrary"},
    }};
};

} // namespace halvern

template <>
struct std::hash<halvern::MacDestination> {
    std::size_t operator()(const halvern::MacDestination &destination) const { return destination.hash(); }
};
