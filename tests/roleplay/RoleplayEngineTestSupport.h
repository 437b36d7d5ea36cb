#pragma once

#include "RoleplayTestSupport.h"

#include "roleplay/RoleplayModelRelay.h"
#include "roleplay/store/RoleplayStore.h"

namespace halvern::test {

// The own-provider model the tests' resolver runs; every other id names no provider.
inline constexpr const char *ownModel = "app:9B3C6E0A-1F2D-4C5B-8A7E-6D5C4B3A2F10/gpt-test";

class TestRelayResolver : public RoleplayRelayResolver {
public:
    std::optional<RoleplayRelayTarget> target;
    std::optional<RoleplayRelayTarget> resolveProvider(const QString &modelID) const override
    {
        return modelID == QLatin1String(ownModel) ? target : std::nullopt;
    }
    QString missingModelName(const QString &modelID) const override
    {
        return modelID.contains(QLatin1Char('/')) ? modelID.section(QLatin1Char('/'), 1) : modelID;
    }
};

// The player "Me", "Ann" and "Bo" (who has a model of her own), plus `extra` keys.
inline nlohmann::json storyConfig(nlohmann::json extra = nlohmann::json::object())
{
    nlohmann::json config = {{"participants", nlohmann::json::array({{{"id", "user"}, {"isUser", true}, {"name", "Me"}},
                                                                     {{"id", "p_ann"}, {"name", "Ann"}},
                                                                     {{"id", "p_bo"}, {"name", "Bo"}, {"modelId", "bo-model"}}})}};
    config.update(extra);
    return config;
}

// Stores a story with `config` in the fake, and returns its id and its loaded story object.
inline std::pair<std::string, RoleplayStory *> openStory(fakes::ServiceFake &fake, RoleplayStore &store,
                                                          const nlohmann::json &config)
{
    const std::string id = fake.roleplay().addStory({{"kind", "roleplay"}, {"title", "Tale"}, {"roleplayConfig", config}});
    await(store.refresh());
    RoleplayStory *story = store.story(QString::fromStdString(id));
    await(story->load());
    return {id, story};
}

} // namespace halvern::test
