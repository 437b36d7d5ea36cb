#pragma once

#include "agent/core/AgentTool.h"
#include "model/values/StoredEnums.h"

#include <QList>
#include <QUuid>

#include <memory>

namespace halvern {

class GeneratedMediaRecord;
class ModelContext;

// "generate_image" and "generate_video": make media with the service for a signed-in user. A
// call checks its input, records the job in the media library, submits it, follows it until its
// results are saved and answers with a text whose last line names the new records.
class GenerateMediaTool : public AgentTool {
public:
    explicit GenerateMediaTool(MediaKind kind) : m_kind(kind) {}

    MediaKind kind() const { return m_kind; }

    AgentToolDefinition definition() const override;
    AgentToolAccess accessClass() const override { return AgentToolAccess::media; }
    // The prompt as given, after the model and " · " when a model is named.
    std::optional<QString> summary(const AgentToolArguments &arguments) const override;
    // "image" or "video", whatever the arguments.
    QString ruleKey(const AgentToolArguments &arguments) const override;
    QCoro::Task<QString> run(AgentToolArguments arguments, AgentToolContext context, CancelToken token) override;
    bool isDangerousCall(const AgentToolArguments &) const override { return false; }

    // The ids on the first "media_record_ids: " line of an answer, in order; pieces that are no
    // UUID are skipped.
    static QList<QUuid> mediaRecordIDs(const QString &answer);

private:
    MediaKind m_kind;
};

// Ends a call's hold on its record: the id leaves the set of followed jobs and the context is
// saved.
void finishMediaJob(GeneratedMediaRecord *record, ModelContext &context);

} // namespace halvern
