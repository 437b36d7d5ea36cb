/*
 * Turns a stored session into an editable draft and a draft back into an update body. load() reads
 * the configuration through RoleplayStorySettings, while saveBody() starts from the raw stored
 * configuration and overwrites the draft's keys, so keys the draft does not know pass through. The
 * caller keeps the draft as first loaded and hands it back as `original`, which helps decide
 * whether the narrator key is written.
 */
#include "RoleplayOptionsDraft.h"

#include "roleplay/RoleplayStorySettings.h"

namespace halvern {

namespace {

// None becomes an explicit JSON null, so the key is still present in the body instead of being
// left out.
JSONValue modelValue(const std::optional<QString> &model)
{
    if (!model)
        return nullptr;
    return model->toStdString();
}

} // namespace

RoleplayOptionsDraft RoleplayOptionsDraft::load(const std::optional<RoleplaySession> &session)
{
    RoleplayOptionsDraft draft;
    if (!session)
        return draft;
    const RoleplayStorySettings settings = RoleplayStorySettings::read(session->roleplayConfig());
    draft.title = session->title();
    draft.model = session->model();
    draft.narratorModel = settings.narratorModelID;
    draft.judgeModel = settings.judgeModelID;
    draft.storyMode = settings.storyMode;
    draft.replyStrategy = settings.replyStrategy;
    draft.replyLength = settings.replyLength;
    draft.storyAutoReplyLimit = settings.storyAutoReplyLimit;
    draft.chapterTitle = settings.storyChapterTitle;
    draft.scenario = settings.scenario;
    draft.worldInfo = settings.worldInfo;
    draft.authorNote = settings.authorNote;
    draft.affectionEnabled = settings.affectionEnabled;
    return draft;
}

JSONObject RoleplayOptionsDraft::saveBody(const RoleplayOptionsDraft &original, const RoleplaySession &session) const
{
    JSONObject config = session.roleplayConfig();
    setString(scenario.trimmed(), "scenario", config);
    setString(worldInfo.trimmed(), "worldInfo", config);
    setString(authorNote.trimmed(), "authorNote", config);
    config["storyMode"] = storyMode;
    setString(chapterTitle.trimmed(), "storyChapterTitle", config);
    config["storyAutoReplyLimit"] = storyAutoReplyLimit;
    setString(RoleplayEnum::rawValue(replyStrategy), "replyStrategy", config);
    setString(RoleplayEnum::rawValue(replyLength), "replyLength", config);
    config["affectionEnabled"] = affectionEnabled;
    // Outside story mode an untouched narrator stays exactly as stored, absent included.
    if (storyMode || narratorModel != original.narratorModel)
        config["narratorModelId"] = modelValue(narratorModel);
    // Unlike the narrator, the judge is written on each save, as null when none is chosen.
    config["judgeModelId"] = modelValue(judgeModel);

    // A title of three spaces trims to empty, so a session stored as "Harbour" sends "Harbour"
    // again.
    QString sentTitle = title.trimmed();
    if (sentTitle.isEmpty())
        sentTitle = session.title();

    JSONObject body = JSONObject::object();
    body["roleplayConfig"] = config;
    setString(sentTitle, "title", body);
    setString(model, "model", body);
    return body;
}

} // namespace halvern
