#pragma once

#include "platform/async/CancelToken.h"
#include "platform/net/HttpClient.h"
#include "roleplay/JSONValue.h"

#include <QCoroTask>

namespace halvern {

namespace RoleplayAPI {

// Opens a turn's story stream: POST "chat/stream" with the turn's body, "modelRelay" forced to
// true, and the stream's idle time-out. Returns the open body, unread, for 200 to 299. Any other
// status reads the error body (at most 1 MiB, else APIError invalidResponse) and throws
// error(status, body); 401 thus renews the token through the authorized request.
QCoro::Task<HttpStream> openStream(JSONObject body, QString token, CancelToken cancel = {});

// The largest error body of a refused stream that is read.
inline constexpr qint64 maxStreamErrorBytes = qint64(1) * 1024 * 1024;

} // namespace RoleplayAPI

// Splits a story stream into lines: at LF, dropping a CR before it; a character split across
// chunks stays whole (lines are decoded as UTF-8 only once complete); the last line is yielded
// even without a line break. A line longer than `maxLineBytes` is APIError invalidResponse, so
// a peer that never ends its line cannot grow memory without bound. Read failures come mapped
// (an idle time-out is APIError timeout); a cancelled token throws Cancelled.
class RoleplayLineReader {
public:
    static constexpr qint64 defaultMaxLineBytes = qint64(8) * 1024 * 1024;

    explicit RoleplayLineReader(HttpStream &stream, qint64 maxLineBytes = defaultMaxLineBytes)
        : m_stream(stream), m_maxLineBytes(maxLineBytes)
    {
    }

    // The next line without its line break; nothing at the end of the stream.
    QCoro::Task<std::optional<QString>> nextLine();

private:
    std::optional<QString> takeLine();

    HttpStream &m_stream;
    qint64 m_maxLineBytes;
    QByteArray m_buffer;
    qsizetype m_scanned = 0; // bytes of m_buffer already known to hold no LF
    bool m_ended = false;
};

} // namespace halvern
