#pragma once

#include "model/values/MessagePart.h"
#include "providers/PartialEmitter.h"
#include "providers/StreamValues.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace halvern::AIService {

// The result of one model step, as both dialects give it and the driver returns it.
struct StreamedStep {
    QList<MessagePart> parts;
    std::optional<QString> stopReason; // as the provider sent it
    std::optional<TokenUsage> usage;

    StreamedStep() = default;
    StreamedStep(QList<MessagePart> parts, std::optional<QString> stopReason, std::optional<TokenUsage> usage)
        : parts(std::move(parts)), stopReason(std::move(stopReason)), usage(std::move(usage))
    {
    }
};

using PartsEmitter = PartialEmitter<QList<MessagePart>>;

// One model turn inside a stored assistant reply, rebuilt so it can be sent back.
struct AssistantStep {
    QList<ReasoningPart> reasoning;
    QString text;
    QList<ToolCallPart> calls;
    QHash<QString, ToolResultPart> results; // by call id
};

// What a provider reports when a stream broke off before the reply was complete.
inline constexpr const char *earlyEndMessage = "The response stream ended before it finished. Please try again.";

} // namespace halvern::AIService
