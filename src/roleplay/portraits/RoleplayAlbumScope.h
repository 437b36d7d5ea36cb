#pragma once

#include <QHash>
#include <QString>

namespace halvern {

// Whose pictures an album holds: a story (by session id) or a library character (by role id).
// The key under which the store keeps the one shared album of each.
struct RoleplayAlbumScope {
    enum class Kind { session, role };
    Kind kind = Kind::session;
    QString id;

    static RoleplayAlbumScope session(QString sessionID) { return {Kind::session, std::move(sessionID)}; }
    static RoleplayAlbumScope role(QString roleID) { return {Kind::role, std::move(roleID)}; }

    friend bool operator==(const RoleplayAlbumScope &, const RoleplayAlbumScope &) = default;
};

inline size_t qHash(const RoleplayAlbumScope &scope, size_t seed = 0)
{
    return qHashMulti(seed, int(scope.kind), scope.id);
}

} // namespace halvern
