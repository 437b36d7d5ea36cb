#pragma once

#include "model/values/ChatAttachment.h"
#include "platform/async/CancelToken.h"
#include "providers/GenerationClient.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>
#include <QUuid>

namespace halvern {

class ModelContext;

// The images of the newest user message of the conversation that has images, in their stored
// order; images of older messages or of the assistant never join them. Empty when there are none.
QList<ChatAttachment> latestAttachedImages(const QUuid &conversationID, ModelContext *context);

struct UploadedReferences {
    CorvinaGeneration::References refs; // slot field to attachment ids
    QStringList notes;                  // images left out, and why
};

// Uploads the attached images into the mode's image slots, each slot taking up to its maximum,
// one image after the other. Images that are left over or cannot be read are only noted; an
// upload failure ends the call.
QCoro::Task<UploadedReferences> uploadReferenceImages(QList<ChatAttachment> images, CorvinaGeneration::Mode mode,
                                                      QString key, CancelToken token = {});

} // namespace halvern
