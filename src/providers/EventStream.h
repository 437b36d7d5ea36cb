#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

// Server-sent events as both wire dialects send them: only "data:" lines matter, each holding
// one JSON object, and "data: [DONE]" ends a chat-completions stream.
namespace halvern::AIService {

struct SSELine {
    enum class Kind { event, done, skip };
    Kind kind = Kind::skip;
    nlohmann::json object; // the event's object; null unless kind is event

    static SSELine skip() { return {}; }
    static SSELine done() { return {Kind::done, {}}; }
    static SSELine event(nlohmann::json object) { return {Kind::event, std::move(object)}; }
};

// The payload of a "data:" line (exact case), trimmed of spaces and tabs; nothing for any other
// line and for an empty payload.
std::optional<std::string_view> sseDataPayload(std::string_view line);

// Reads one line (without its line end). Never fails: anything unusable is skip.
SSELine parseSSELine(std::string_view line);
inline SSELine parseSSELine(const QString &line)
{
    const QByteArray utf8 = line.toUtf8();
    return parseSSELine(std::string_view(utf8.constData(), size_t(utf8.size())));
}

// The event objects of a whole body, up to a "[DONE]" line. Lines end at CR, LF or CR LF.
QList<nlohmann::json> parseSSEBody(QByteArrayView body);

// Cuts a streamed body into lines as the bytes arrive: LF, CR and CR LF end a line (also when
// the CR and the LF arrive in different chunks), and a last line without a line end is given
// by finish(). Lines are views that stay valid only during the callback.
class SSELineSplitter {
public:
    template<typename OnLine>
    void feed(QByteArrayView chunk, OnLine &&onLine)
    {
        const char *p = chunk.data();
        const char *end = p + chunk.size();
        if (m_afterCR && p < end && *p == '\n')
            ++p;
        m_afterCR = false;
        while (p < end) {
            const char *lineEnd = p;
            while (lineEnd < end && *lineEnd != '\n' && *lineEnd != '\r')
                ++lineEnd;
            if (lineEnd == end) {
                m_pending.append(p, size_t(end - p));
                return;
            }
            if (m_pending.empty()) {
                onLine(std::string_view(p, size_t(lineEnd - p)));
            } else {
                m_pending.append(p, size_t(lineEnd - p));
                onLine(std::string_view(m_pending));
                m_pending.clear();
            }
            if (*lineEnd == '\r') {
                if (lineEnd + 1 == end) {
                    m_afterCR = true; // its LF may open the next chunk
                    return;
                }
                if (lineEnd[1] == '\n')
                    ++lineEnd;
            }
            p = lineEnd + 1;
        }
    }

    // Gives the last line when the body did not end with a line end.
    template<typename OnLine>
    void finish(OnLine &&onLine)
    {
        if (!m_pending.empty()) {
            const std::string last = std::move(m_pending);
            m_pending.clear();
            onLine(std::string_view(last));
        }
        m_afterCR = false;
    }

    // Bytes of a line that has not ended yet.
    size_t pendingBytes() const { return m_pending.size(); }

private:
    std::string m_pending;
    bool m_afterCR = false;
};

} // namespace halvern::AIService
