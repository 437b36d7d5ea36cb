/*
 * Keeps header fields as a flat list of name and value pairs, and implements the request, response
 * and URL helpers built on it. Every lookup scans the list through sameName, so order and repeated
 * names survive while letter case is ignored. JSON goes out through setJsonBody, which also fills
 * in headers, and comes back through json().
 */
#include "platform/net/HttpTypes.h"

#include "platform/json/OutsideJson.h"

namespace halvern {

namespace {
bool sameName(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

HttpHeaders::HttpHeaders(std::initializer_list<Field> fields)
{
    for (const auto &f : fields)
        add(f.first, f.second);
}

void HttpHeaders::add(const QByteArray &name, const QByteArray &value)
{
    m_fields.append({name, value});
}

void HttpHeaders::set(const QByteArray &name, const QByteArray &value)
{
    // Removing first drops all spellings of the name; the new field then goes to the end of the
    // list, not to the old position.
    remove(name);
    add(name, value);
}

void HttpHeaders::remove(const QByteArray &name)
{
    m_fields.removeIf([&](const Field &f) { return sameName(f.first, name); });
}

bool HttpHeaders::contains(const QByteArray &name) const
{
    return std::any_of(m_fields.begin(), m_fields.end(), [&](const Field &f) { return sameName(f.first, name); });
}

std::optional<QByteArray> HttpHeaders::value(const QByteArray &name) const
{
    const QList<QByteArray> all = values(name);
    if (all.isEmpty())
        return std::nullopt;
    // Fields "a" and "b" give "a, b". Set-Cookie needs values() instead, since a cookie's Expires
    // date may itself contain a comma.
    return all.join(", ");
}

QString HttpHeaders::text(const QByteArray &name) const
{
    return QString::fromUtf8(value(name).value_or(QByteArray()));
}

QList<QByteArray> HttpHeaders::values(const QByteArray &name) const
{
    QList<QByteArray> result;
    for (const auto &f : m_fields) {
        if (sameName(f.first, name))
            result.append(f.second);
    }
    return result;
}

bool HttpHeaders::isSensitive(const QByteArray &name)
{
    // Matching is by substring, so "X-Api-Key" is caught by "key". The parts must stay lower-case,
    // because they are compared with the lowered name.
    const QByteArray lower = name.toLower();
    static const char *const parts[] = {"auth", "key", "token", "secret", "cookie", "session", "password", "signature"};
    for (const char *part : parts) {
        if (lower.contains(part))
            return true;
    }
    return false;
}

QString HttpHeaders::redacted() const
{
    QStringList lines;
    for (const auto &f : m_fields) {
        const QString value = isSensitive(f.first) ? QStringLiteral("<redacted>") : QString::fromUtf8(f.second);
        lines << QString::fromUtf8(f.first) + QStringLiteral(": ") + value;
    }
    return lines.join(QLatin1Char('\n'));
}

HttpRequest &HttpRequest::setJsonBody(const nlohmann::json &value)
{
    // The replace handler turns invalid UTF-8 into U+FFFD, where the default handler would throw.
    const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    body = QByteArray(text.data(), qsizetype(text.size()));
    headers.set("Content-Type", "application/json");
    if (!headers.contains("Accept"))
        headers.set("Accept", "application/json");
    return *this;
}

std::optional<nlohmann::json> HttpResponse::json() const
{
    return OutsideJson::parse(body);
}

QString urlForLog(const QUrl &url)
{
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}

} // namespace halvern
