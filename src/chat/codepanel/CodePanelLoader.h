#pragma once

#include "CodePanelValues.h"

#include "agent/codetools/FileChangeStore.h"
#include "agent/todo/TodoWriteTool.h"
#include "platform/async/CancelToken.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace halvern {

class MessageRecord;

// Gathers what the code panel shows from a conversation's stored replies and their file-change
// journals. Only reads: no message, journal or project file is ever changed.
namespace CodePanelLoader {

// One assistant reply whose journal is to be read.
struct Request {
    QUuid messageID;
    QString prompt;
    QDateTime date;
};

// One turn per request whose journal holds entries, in request order. Touches only files and
// these plain values, so it may run off the main thread. An empty `workspace` is no folder.
// Once `cancel` is cancelled (a newer load has started) it stops reading and returns what it has.
QList<CodePanelTurn> turns(const QList<Request> &requests, const std::optional<QString> &workspace,
                           const CancelToken &cancel = CancelToken());

// One journal entry of reply `messageID` as the panel shows it.
CodePanelFile file(const FileChangeStore::Entry &entry, const QUuid &messageID,
                   const std::optional<QString> &workspace, const CancelToken *cancel = nullptr);

// `path` inside the project folder, or unchanged when it lies outside or there is no folder.
QString relativePath(const QString &path, const std::optional<QString> &workspace);

// The newest usable to-do list of the replies (messages in conversation order); nothing when
// no "todowrite" call carries one. Main thread: reads records.
std::optional<QList<TodoWriteTool::Item>> todos(const QList<MessageRecord *> &messages);

// The replies' shell commands, newest first, at most `limit` (at least one once one exists).
// Main thread: reads records.
QList<CodePanelCommand> commands(const QList<MessageRecord *> &messages, int limit,
                                 const std::optional<QUuid> &generatingMessageID,
                                 const std::optional<QString> &pendingCallID);

} // namespace CodePanelLoader

} // namespace halvern
