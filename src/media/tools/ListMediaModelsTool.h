#pragma once

#include "agent/core/AgentTool.h"
#include "model/values/StoredEnums.h"
#include "providers/GenerationCatalog.h"

#include <QList>
#include <QMap>
#include <QString>

namespace halvern {

// "list_media_models": tells the model which image and video models the service offers the
// signed-in user, with their everyday parameters and the default of each kind. Changes nothing.
class ListMediaModelsTool : public AgentTool {
public:
    AgentToolDefinition definition() const override;
    QCoro::Task<QString> run(AgentToolArguments arguments, AgentToolContext context, CancelToken token) override;

    // The answer for `kinds`, in that order: a heading per kind, a line per mode and a line per
    // parameter that is not advanced.
    static QString listText(const QList<CorvinaGeneration::Series> &series, const QMap<QString, QString> &defaults,
                            const QList<MediaKind> &kinds);
};

} // namespace halvern
