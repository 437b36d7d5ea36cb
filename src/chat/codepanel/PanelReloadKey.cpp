/*
 * Condenses the workspace and the replies into one key, and lists the replies the loader should
 * look at. The key hashes ids and sizes rather than full texts, and measured text sizes are kept
 * in m_sizes between calls, so computing it again for unchanged messages stays cheap. User and
 * system messages do not enter the key; for the requests, a user message supplies the prompt of
 * the replies after it.
 */
#include "PanelReloadKey.h"

#include "PanelArithmetic.h"

#include "model/records/MessageRecord.h"

#include <QHashFunctions>

namespace halvern {

namespace {

// Any role other than these two counts, including one not known here.
bool countsAsReply(const QString &roleRaw)
{
    return roleRaw != QLatin1String("user") && roleRaw != QLatin1String("system");
}

} // namespace

qsizetype utf8Length(QStringView text)
{
    qsizetype length = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            length += 1;
        } else if (unit < 0x800) {
            length += 2;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(text[i + 1].unicode())) {
            // The pair is one character of four bytes, so its second half is skipped. "é€"
            // followed by an emoji measures 2 + 3 + 4 = 9.
            length += 4;
            ++i;
        } else {
            length += 3; // a lone surrogate is written as the replacement character
        }
    }
    return length;
}

qsizetype PanelReloadKey::utf8Size(const MessageRecord *message)
{
    const QString content = message->content();
    Measured &measured = m_sizes[message];
    // The text is measured again unless it is still the very same buffer. Holding a share in kept
    // stops that buffer from being freed and its address reused for another text, which a bare
    // pointer and size could not tell apart.
    if (measured.data != content.constData() || measured.size != content.size()
        || !measured.kept.isSharedWith(content)) {
        measured.data = content.constData();
        measured.size = content.size();
        measured.utf8 = utf8Length(content);
        measured.kept = content;
    }
    return measured.utf8;
}

quint64 PanelReloadKey::compute(const std::optional<QString> &workspace, const QList<MessageRecord *> &messages)
{
    size_t seed = 0;
    // The leading 1 or 0 keeps a missing workspace apart from an empty path; the parts below are
    // marked the same way.
    seed = workspace ? qHashMulti(seed, 1, *workspace) : qHashMulti(seed, 0);
    for (const MessageRecord *message : messages) {
        if (!message || !countsAsReply(message->roleRaw()))
            continue;
        const std::optional<QByteArray> parts = message->partsData();
        seed = qHashMulti(seed, message->id(), utf8Size(message));
        seed = parts ? qHashMulti(seed, 1, parts->size()) : qHashMulti(seed, 0);
    }
    // Texts of messages that left the list are let go.
    if (m_sizes.size() > messages.size() * 2 + 16) {
        // Reached only when the stale entries pile up, with ten messages at more than 36 entries,
        // so most calls skip this pass.
        QHash<const MessageRecord *, Measured> kept;
        for (const MessageRecord *message : messages) {
            if (auto it = m_sizes.constFind(message); it != m_sizes.cend())
                kept.insert(message, *it);
        }
        m_sizes = std::move(kept);
    }
    return quint64(seed);
}

QList<CodePanelLoader::Request> loadRequests(const QList<MessageRecord *> &messages)
{
    QList<CodePanelLoader::Request> requests;
    // Carried from message to message: user A, two replies, user B, one reply gives the prompts A,
    // A, B. System messages leave it alone, and replies before any user message get an empty one.
    QString prompt;
    for (const MessageRecord *message : messages) {
        if (!message)
            continue;
        const QString role = message->roleRaw();
        if (role == QLatin1String("user"))
            prompt = PanelArithmetic::promptLine(message->content());
        else if (role != QLatin1String("system"))
            requests.append({message->id(), prompt, message->createdAt()});
    }
    return requests;
}

} // namespace halvern
