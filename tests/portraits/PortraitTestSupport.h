#pragma once

#include "../roleplay/RoleplayTestSupport.h"

#include "platform/async/Time.h"
#include "roleplay/portraits/RoleplayAlbum.h"
#include "roleplay/store/RoleplayStore.h"

namespace halvern::test {

// A signed-in account against the service fake, a library store whose album polls wait on a
// virtual clock, and the portrait routes of the fake.
class PortraitWorld : public RoleplayStoreWorld {
public:
    explicit PortraitWorld(fakes::ServiceFake &fake) : RoleplayStoreWorld(fake, StoreTime::manual), fake(fake) {}
    ~PortraitWorld()
    {
        // Polls still waiting end before the clock they wait on goes.
        for (RoleplayAlbum *album : store.albums())
            if (album->pollTask())
                album->pollTask()->cancel();
        QCoreApplication::processEvents();
    }

    RoleplayAlbum &sessionAlbum(const QString &id = QStringLiteral("story-1"))
    {
        return *store.album(RoleplayAlbumScope::session(id));
    }
    RoleplayAlbum &roleAlbum(const QString &id = QStringLiteral("role-1"))
    {
        return *store.album(RoleplayAlbumScope::role(id));
    }
    // One 3 s step of the virtual clock.
    void tick() { time->advance(RoleplayAlbum::pollInterval); }

    fakes::ServiceFake &fake;
};

inline nlohmann::json portraitJSON(const std::string &id, const std::string &kind, const std::string &status,
                                   const std::string &participant = "p1", const std::string &stage = "stranger")
{
    nlohmann::json portrait = {{"id", id}, {"kind", kind}, {"status", status}, {"sessionId", "story-1"},
                               {"participantId", participant}, {"participantName", "Mira"}};
    if (kind == "portrait" && !stage.empty())
        portrait["stage"] = stage;
    return portrait;
}

} // namespace halvern::test
