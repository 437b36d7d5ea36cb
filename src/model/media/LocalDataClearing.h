#pragma once

#include <QStringList>
#include <QUuid>

#include <functional>

namespace halvern {

class ModelContext;

// What the clearing needs of the chat controller and the agent's file-change journal, which sit
// above this layer; the application installs them at start-up.
struct ClearingServices {
    // Cancels the running generation of a conversation, if any.
    std::function<void(const QUuid &conversationID)> cancelGeneration;
    // Discards the file-change journal of one message.
    std::function<void(const QUuid &messageID)> discardJournal;

    static void install(ClearingServices services);
    static ClearingServices installed();
};

// Removes every conversation (with its messages) and generated-media record of the context's
// space. Records go first: their files and journals are deleted only after the save succeeded,
// so a failed save leaves records and files as they were. Providers, personas, preferences,
// keychain items and other spaces (their journals included) are left alone. Returns the save's
// result.
bool clearAllLocalData(ModelContext &context, const ClearingServices &services = ClearingServices::installed());

// For every deleter of records with media files: saves the context and, only when that
// succeeded, deletes the files of `locations` (as deleteMediaFile does). Returns the save's result.
bool saveThenDeleteMediaFiles(ModelContext &context, const QStringList &locations);

} // namespace halvern
