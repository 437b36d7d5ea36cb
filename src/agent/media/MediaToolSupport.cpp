/*
 * Gives small stateless helpers: a one-row conversation query, a newest-first ordering and a file
 * read that runs on the worker pool while the caller's coroutine is suspended.
 */
#include "agent/media/MediaToolSupport.h"

#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "platform/async/WorkerPool.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

namespace halvern {

FetchDescriptor conversationByIDPredicate(const QUuid &id)
{
    FetchDescriptor descriptor;
    descriptor.whereEqual(ConversationRecord::Id, QVariant(id));
    descriptor.limit = 1;
    return descriptor;
}

bool isNewerMessage(const MessageRecord &a, const MessageRecord &b)
{
    // Strictly greater, as sorting needs: equal dates must give false both ways.
    return a.createdAt() > b.createdAt();
}

QCoro::Task<std::optional<QByteArray>> readFileData(QUrl url)
{
    if (!url.isLocalFile())
        co_return std::nullopt;
    const QString path = url.toLocalFile();
    auto future = QtConcurrent::run(&workerPool(), [path]() -> std::optional<QByteArray> {
        // QFile opens a folder for reading; only a regular file (or a link to one) has contents.
        if (!QFileInfo(path).isFile())
            return std::nullopt;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QByteArray data = file.readAll();
        // readAll() returns what it got even when reading breaks off, so the error check tells a
        // partial read from a complete one. An empty file gives an empty array, not nullopt.
        if (file.error() != QFileDevice::NoError)
            return std::nullopt;
        return data;
    });
    std::optional<QByteArray> data = co_await future;
    co_return data;
}

} // namespace halvern
