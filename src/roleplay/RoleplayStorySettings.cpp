/*
 * Moves story settings between a JSON configuration and a typed struct. The reading side takes
 * most values through the RoleplaySession accessors, while the narrator and judge ids are looked
 * up here by key. The writing side puts the fields back into the caller's object in place, so a
 * key renamed on one side must be renamed on the other.
 */
#include "roleplay/RoleplayStorySettings.h"

namespace halvern {

namespace {

// Folds an absent id and an empty one into a single JSON null, so an empty string is not stored as
// a model id.
JSONValue modelValue(const std::optional<QString> &modelID)
{
    if (!modelID || modelID->isEmpty())
        return nullptr;
    return modelID->toStdString();
}

} // namespace

RoleplayStorySettings RoleplayStorySettings::read(const JSONObject &config)
{
    RoleplayStorySettings settings;
    if (!config.is_object())
        return settings;
    settings.storyMode = RoleplaySession::isStoryMode(config);
    settings.affectionEnabled = RoleplaySession::affectionEnabled(config);
    settings.replyStrategy = RoleplaySession::replyStrategy(config);
    settings.replyLength = RoleplaySession::replyLength(config);
    settings.storyAutoReplyLimit = RoleplaySession::storyAutoReplyLimit(config);
    settings.narratorModelID = nonEmptyString("narratorModelId", config);
    settings.judgeModelID = nonEmptyString("judgeModelId", config);
    settings.scenario = RoleplaySession::scenario(config);
    settings.worldInfo = RoleplaySession::worldInfo(config);
    settings.authorNote = RoleplaySession::authorNote(config);
    settings.storyChapterTitle = RoleplaySession::chapterTitle(config);
    return settings;
}

void RoleplayStorySettings::write(JSONObject &config) const
{
    // A value that is no object, null included, is replaced as a whole, because the keyed
    // assignments below need an object.
    if (!config.is_object())
        config = JSONObject::object();
    config["storyMode"] = storyMode;
    config["affectionEnabled"] = affectionEnabled;
    // Enums travel as their raw strings, so reordering the enumerators leaves stored
    // configurations readable.
    config["replyStrategy"] = RoleplayEnum::rawValue(replyStrategy).toStdString();
    config["replyLength"] = RoleplayEnum::rawValue(replyLength).toStdString();
    config["storyAutoReplyLimit"] = storyAutoReplyLimit;
    config["narratorModelId"] = modelValue(narratorModelID);
    config["judgeModelId"] = modelValue(judgeModelID);
    config["scenario"] = scenario.toStdString();
    config["worldInfo"] = worldInfo.toStdString();
    config["authorNote"] = authorNote.toStdString();
    config["storyChapterTitle"] = storyChapterTitle.toStdString();
}

} // namespace halvern
