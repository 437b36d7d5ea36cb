#pragma once

#include "CodePanelLoader.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace halvern {

class MessageRecord;

// The fingerprint of what can change the per-turn file changes: the project folder and, for
// every reply, its id, the UTF-8 size of its text and the size of its parts. User and system
// messages never count. The UTF-8 sizes are remembered per text, so a streamed update costs
// the new text alone.
class PanelReloadKey {
public:
    quint64 compute(const std::optional<QString> &workspace, const QList<MessageRecord *> &messages);

private:
    struct Measured {
        const QChar *data = nullptr;
        qsizetype size = -1;
        qsizetype utf8 = 0;
        QString kept; // holds the text alive, so its address cannot be reused by another
    };
    qsizetype utf8Size(const MessageRecord *message);

    QHash<const MessageRecord *, Measured> m_sizes;
};

// The UTF-8 size of `text` without converting it.
qsizetype utf8Length(QStringView text);

// One load request per reply, with the prompt of the user message before it.
QList<CodePanelLoader::Request> loadRequests(const QList<MessageRecord *> &messages);

} // namespace halvern
