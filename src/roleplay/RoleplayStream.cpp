#include "roleplay/RoleplayStream.h"

#include "roleplay/RoleplayAPI.h"
#include "roleplay/RoleplayFrame.h"

#include "providers/APIError.h"

namespace halvern {

namespace RoleplayAPI {

QCoro::Task<HttpStream> openStream(JSONObject body, QString token, CancelToken cancel)
{
    // Every turn tells the service that this client runs model calls for it.
    body["modelRelay"] = true;
    HttpRequest http = frameRequest(QStringLiteral("chat/stream"), "POST", token, timeouts().stream, "application/json");
    setJSONBody(http, body);
    std::optional<HttpStream> stream;
    stream.emplace(co_await openTransfer(std::move(http), cancel));
    std::exception_ptr failure;
    if (stream->isSuccess())
        co_return std::move(*stream);

    QByteArray errorBody;
    try {
        errorBody = co_await stream->readAll(maxStreamErrorBytes);
    } catch (const NetworkError &reading) {
        // An error body beyond the cap is no answer of the service; other read failures pass as
        // they came.
        if (reading.kind() != NetworkError::Kind::bodyTooLarge)
            throw;
        failure = std::make_exception_ptr(APIError(APIError::Case::invalidResponse));
    }
    if (failure)
        std::rethrow_exception(failure);
    std::rethrow_exception(error(stream->status(), RoleplayJSON::decodeObject(errorBody)));
}

} // namespace RoleplayAPI

std::optional<QString> RoleplayLineReader::takeLine()
{
    const qsizetype lf = m_buffer.indexOf('\n', m_scanned);
    if (lf < 0) {
        m_scanned = m_buffer.size();
        return std::nullopt;
    }
    qsizetype end = lf;
    if (end > 0 && m_buffer[end - 1] == '\r')
        --end;
    if (end > m_maxLineBytes)
        throw APIError(APIError::Case::invalidResponse);
    QString line = QString::fromUtf8(m_buffer.constData(), end);
    m_buffer.remove(0, lf + 1);
    m_scanned = 0;
    return line;
}

QCoro::Task<std::optional<QString>> RoleplayLineReader::nextLine()
{
    for (;;) {
        if (auto line = takeLine())
            co_return line;
        // The open line (a CR of its line break may still be in it) has outgrown the limit.
        if (m_buffer.size() > m_maxLineBytes + 1)
            throw APIError(APIError::Case::invalidResponse);
        if (m_ended) {
            if (m_buffer.isEmpty())
                co_return std::nullopt;
            QByteArray rest = std::exchange(m_buffer, {});
            if (rest.endsWith('\r'))
                rest.chop(1);
            co_return QString::fromUtf8(rest);
        }
        std::optional<QByteArray> chunk;
        std::exception_ptr failure;
        try {
            chunk = co_await m_stream.nextChunk();
        } catch (const Cancelled &) {
            throw;
        } catch (...) {
            failure = RoleplayAPI::mapTransportError(std::current_exception());
        }
        if (failure)
            std::rethrow_exception(failure);
        if (!chunk)
            m_ended = true;
        else
            m_buffer.append(*chunk);
    }
}

} // namespace halvern
