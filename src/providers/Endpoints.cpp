/*
 * Builds provider addresses and the model-list request from a configured base URL. The base is
 * validated first, then both paths lose their outer slashes, a version prefix the base already
 * supplies is cut from the API path, and the two are joined. Each rejection goes through one
 * helper, so callers meet a single error case.
 */
#include "providers/Endpoints.h"

#include "providers/APIError.h"

#include <QRegularExpression>

#include <chrono>

namespace halvern::AIService {

namespace {

QString trimmedSlashes(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start] == u'/')
        ++start;
    while (end > start && text[end - 1] == u'/')
        --end;
    return text.mid(start, end - start);
}

[[noreturn]] void invalidBase()
{
    throw APIError(APIError::Case::invalidBaseURL);
}

} // namespace

QUrl endpointURL(const QString &base, const QString &path)
{
    QUrl url(base.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        invalidBase();
    const QString scheme = url.scheme().toLower();
    if ((scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        invalidBase();

    const QString basePath = trimmedSlashes(url.path());
    QString apiPath = trimmedSlashes(path);
    const QStringList pieces = basePath.split(u'/', Qt::SkipEmptyParts);
    const QString lastSegment = pieces.isEmpty() ? QString() : pieces.last();
    static const QRegularExpression versionSegment(QStringLiteral("^v\\d+$"));
    if (apiPath.startsWith(u"v1/") && versionSegment.match(lastSegment).hasMatch())
        apiPath = apiPath.mid(3);
    if (apiPath.startsWith(u"api/v3/") && basePath.endsWith(u"api/v3"))
        apiPath = apiPath.mid(7);

    QStringList joined;
    for (const QString &piece : {basePath, apiPath})
        if (!piece.isEmpty())
            joined.append(piece);
    // Empty pieces were left out of the join, so no double slash appears; with both empty the path
    // is "/".
    url.setPath(u'/' + joined.join(u'/'));
    if (!url.isValid())
        invalidBase();
    return url;
}

HttpRequest modelListRequest(const QUrl &url, ProviderKind kind, const QString &apiKey)
{
    HttpRequest request("GET", url);
    request.idleTimeout = std::chrono::seconds(45);
    request.headers.set("Accept", "application/json");
    if (kind == ProviderKind::anthropic) {
        request.headers.set("x-api-key", apiKey.toUtf8());
        request.headers.set("anthropic-version", "2023-06-01");
    } else {
        request.headers.set("Authorization", "Bearer " + apiKey.toUtf8());
    }
    return request;
}

bool hostIsWithin(const QString &host, const QString &domain)
{
    const QString h = host.toLower();
    const QString d = domain.toLower();
    // An empty domain matches nothing, not even an empty host, which the equality test alone would
    // accept.
    return !d.isEmpty() && (h == d || h.endsWith(u'.' + d));
}

QString baseHost(const QString &baseURL)
{
    const QUrl url(baseURL.trimmed());
    return url.isValid() ? url.host().toLower() : QString();
}

} // namespace halvern::AIService
