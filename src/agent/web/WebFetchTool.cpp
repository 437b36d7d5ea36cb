/*
 * Implements the webfetch tool: it checks the URL, follows permitted redirects itself, reads a
 * bounded body and returns it as text. For each hop, run() has checkedAddresses() resolve the host
 * once and test the results, then openPinned() connects to one of those numeric addresses, so no
 * second lookup can lead elsewhere. The body is decoded and converted on a worker thread. Problems
 * with the request or the page are thrown as AgentToolError with a message the model can act on,
 * while connection failures travel as NetworkError.
 */
#include "agent/web/WebFetchTool.h"

#include "agent/web/HtmlToText.h"
#include "platform/async/WorkerPool.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/net/HttpClient.h"

#include <QCoroFuture>
#include <QtConcurrent>

namespace halvern {

namespace {

const QString kLocalRefused = QStringLiteral("Fetching local or private network addresses is not allowed.");

[[noreturn]] void fail(const QString &message)
{
    throw AgentToolError(message);
}

// Other 3xx codes, such as 304, are not followed; they go on to the success check as final
// responses.
bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Failures of one address that another address of the same name may not share.
bool triesNextAddress(const NetworkError &error)
{
    using Kind = NetworkError::Kind;
    return error.kind() == Kind::connectionRefused || error.kind() == Kind::temporaryNetworkFailure
        || error.kind() == Kind::other;
}

// What the worker thread hands back. A page that is too complex returns as a flag instead of an
// exception crossing threads, and run() turns it into the tool's error.
struct Rendered {
    QString text;
    bool tooComplex = false;
    Rendered() = default;
    Rendered(QString text, bool tooComplex) : text(std::move(text)), tooComplex(tooComplex) {}
};

} // namespace

const QString WebFetchTool::truncationMarker = QStringLiteral("\n\u2026[truncated]");
const QByteArray WebFetchTool::acceptHeader = "text/html,application/xhtml+xml,text/plain;q=0.9,*/*;q=0.8";
const QByteArray WebFetchTool::userAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) DazirodAv";

WebFetchTool::WebFetchTool(WebFetchNetwork network) : m_network(std::move(network)) {}

AgentToolDefinition WebFetchTool::definition() const
{
    return {
        QStringLiteral("webfetch"),
        QStringLiteral("Fetch a web page over HTTP(S) and return its readable content. HTML is converted to plain "
                       "text (format \"text\", default) or returned raw (format \"html\"). Use this when the user "
                       "gives a URL or you need up-to-date information from a specific page. Output longer than "
                       "50,000 characters is truncated."),
        QStringLiteral(R"json({"type":"object","properties":{"url":{"type":"string","description":"The http(s) URL to fetch"},"format":{"type":"string","enum":["text","html"],"description":"Return format, defaults to text"}},"required":["url"]})json"),
    };
}

std::optional<QString> WebFetchTool::summary(const AgentToolArguments &arguments) const
{
    return stringArgument(arguments, "url");
}

// The key is the host alone, so pages that differ just in scheme, port or path share one rule.
// Without a URL the key is empty.
QString WebFetchTool::ruleKey(const AgentToolArguments &arguments) const
{
    const std::optional<QString> url = stringArgument(arguments, "url");
    if (!url)
        return {};
    return QUrl(*url).host().toLower();
}

// Uses the default resolver and policy, not the ones in m_network. One refused address is enough
// for true; a host that does not resolve gives false.
QCoro::Task<bool> WebFetchTool::resolvesToLocalAddress(QString host)
{
    WebHostResolver resolver;
    const WebAddressPolicy policy;
    QCoro::Task<QList<QHostAddress>> resolving = resolver.resolve(host);
    const QList<QHostAddress> addresses = co_await resolving;
    co_return std::any_of(addresses.begin(), addresses.end(),
                          [&policy](const QHostAddress &address) { return policy.isRefused(address); });
}

namespace {

// Resolves the host once and checks every address it gave; the fetch then connects only to
// these addresses.
QCoro::Task<QList<QHostAddress>> checkedAddresses(WebFetchNetwork network, QUrl url, CancelToken token)
{
    const QString host = url.host();
    QCoro::Task<QList<QHostAddress>> resolving = network.resolver->resolve(host);
    QList<QHostAddress> addresses = co_await resolving;
    // The resolver is not given the token, so a cancellation during the lookup takes effect here.
    token.throwIfCancelled();
    for (const QHostAddress &address : addresses) {
        // A single refused address fails the whole fetch, even if the host has public ones too.
        if (network.policy->isRefused(address))
            fail(host + QStringLiteral(" resolves to a local or private network address, which is not allowed."));
    }
    // Guarantees at least one address to openPinned(), which reads the first without checking.
    if (addresses.isEmpty())
        throw NetworkError(NetworkError::Kind::hostNotFound, QNetworkReply::HostNotFoundError,
                           QStringLiteral("the host %1 was not found").arg(host));
    co_return addresses;
}

// A GET for `url` sent to `address`: the Host field, the TLS server name and the certificate
// check keep the URL's own host, so the server sees the request it would see by name.
HttpRequest pinnedRequest(const QUrl &url, const QHostAddress &address)
{
    QUrl pinned = url;
    // Putting the numeric address into the URL leaves the HTTP layer no name to resolve again.
    pinned.setHost(numericHostText(address));
    HttpRequest request(QByteArrayLiteral("GET"), pinned);
    // The authority keeps an explicit port, which the Host field needs, and leaves out a user name
    // and password.
    request.headers.set("Host", url.authority(QUrl::FullyEncoded | QUrl::RemoveUserInfo).toLatin1());
    request.headers.set("Accept", WebFetchTool::acceptHeader);
    request.headers.set("User-Agent", WebFetchTool::userAgent);
    if (url.scheme().toLower() == QLatin1String("https"))
        request.tlsPeerName = url.host(QUrl::FullyEncoded);
    request.idleTimeout = std::chrono::seconds(WebFetchTool::requestTimeoutSeconds);
    request.redirects = RedirectPolicy::none; // every hop is checked here
    request.maxBodyBytes = WebFetchTool::bodyLimit;
    return request;
}

// Opens `url` on the first of the checked addresses that answers.
QCoro::Task<HttpStream> openPinned(QUrl url, QList<QHostAddress> addresses, CancelToken token)
{
    // With two addresses, a refused connection on the first moves on to i = 1; if that fails as
    // well, 2 >= 2 holds and its error is the one thrown. Exceptions other than NetworkError leave
    // the loop directly.
    for (qsizetype i = 0;; ++i) {
        std::optional<NetworkError> failure;
        // The task is named before the co_await: g++ 12 would destroy the request argument, a
        // temporary of the co_await expression, twice.
        QCoro::Task<HttpStream> opening = Http::open(pinnedRequest(url, addresses[i]), token);
        try {
            HttpStream stream = co_await opening;
            co_return stream;
        } catch (const NetworkError &error) {
            failure = error;
        }
        if (i + 1 >= addresses.size() || !triesNextAddress(*failure))
            throw *failure;
    }
}

} // namespace

// The cheap checks come before any network use: the URL's form, then a host that is local as
// written, then the user's setting. What a name resolves to is checked per hop further down.
QCoro::Task<QString> WebFetchTool::run(AgentToolArguments arguments, AgentToolContext, CancelToken token)
{
    const std::optional<QString> urlText = stringArgument(arguments, "url");
    // A missing URL becomes an empty QUrl and gets the same message as a malformed one.
    const QUrl url = urlText ? QUrl(urlText->trimmed(), QUrl::StrictMode) : QUrl();
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        fail(QStringLiteral("Invalid URL. Provide a full http:// or https:// address."));
    if (isLocalOrPrivateHost(url.host()))
        fail(kLocalRefused);
    // Only a stored false blocks the fetch; a setting that was never stored does not equal it.
    if (UserDefaults::standard().boolean(QStringLiteral("network_access")) == std::optional<bool>(false))
        fail(QStringLiteral("Network access is turned off in the app settings."));
    const QString format = stringArgument(arguments, "format").value_or(QStringLiteral("text")).toLower();

    // Each hop resolves its host once, checks every address and connects to a checked one.
    QUrl current = url;
    // The copy shares ownership of the policy and resolver, which keeps them alive across the
    // awaits below.
    const WebFetchNetwork network = m_network;
    std::optional<HttpStream> response;
    for (int hop = 0;; ++hop) {
        QCoro::Task<QList<QHostAddress>> checking = checkedAddresses(network, current, token);
        const QList<QHostAddress> addresses = co_await checking;
        QCoro::Task<HttpStream> opening = openPinned(current, addresses, token);
        HttpStream stream = co_await opening;
        const std::optional<QByteArray> location = stream.headers().value("Location");
        // A redirect status without a Location gives nowhere to go, so it is kept as the final
        // response and left to the status check.
        if (!isRedirectStatus(stream.status()) || !location) {
            response.emplace(std::move(stream));
            break;
        }
        stream.close();
        // Location may be relative, so it is resolved against the current hop, not the first URL.
        const QUrl target = current.resolved(QUrl::fromEncoded(location->trimmed()));
        // Compared with the URL first asked for, not with the previous hop, so a chain of small
        // changes cannot drift away from it.
        if (!isAllowedRedirect(url, target))
            fail(QStringLiteral("Redirected to ") + target.toString(QUrl::FullyEncoded)
                 + QStringLiteral(", which is a different host (or not allowed), so it was not followed. ")
                 + QStringLiteral("Call webfetch with that URL directly if it is what the user wants."));
        // `hop` starts at 0, so exactly maxRedirects redirects are followed. With a limit of 2,
        // hops 0 and 1 pass and the redirect at hop 2 throws, as 3 > 2.
        if (hop + 1 > maxRedirects)
            throw NetworkError(NetworkError::Kind::redirect, QNetworkReply::TooManyRedirectsError,
                               QStringLiteral("more than %1 redirects").arg(maxRedirects));
        current = target;
    }

    if (!response->isSuccess())
        fail(QStringLiteral("Request failed with HTTP %1.").arg(response->status()));
    const QByteArray contentTypeField = response->headers().value("Content-Type").value_or(QByteArray());
    const QString contentType = QString::fromLatin1(contentTypeField).toLower();
    static const char *const readableKinds[] = { "text", "json", "xml", "javascript" };
    // Matching by substring lets types such as "application/ld+json" through while "image/png" is
    // refused. A response without a type is accepted.
    if (!contentType.isEmpty()
        && std::none_of(std::begin(readableKinds), std::end(readableKinds),
                        [&contentType](const char *kind) { return contentType.contains(QLatin1String(kind)); }))
        fail(QStringLiteral("Unsupported content type: ") + contentType + QLatin1Char('.'));
    bool announced = false;
    const qint64 length = response->headers().value("Content-Length").value_or(QByteArray()).trimmed().toLongLong(&announced);
    // Refuses early when the size is announced. A missing or unreadable length passes, as
    // readLimitedBody() counts the bytes anyway.
    if (announced && length > bodyLimit)
        fail(QStringLiteral("Response is larger than 5 MB."));

    const QByteArray body = co_await readLimitedBody(*response, bodyLimit);
    const QString charset = charsetOf(contentTypeField);
    // The stream is no longer needed and is released before the conversion, which may take a
    // while.
    response.reset();

    // The conversion of megabytes of HTML runs away from the main thread.
    auto rendering = QtConcurrent::run(&workerPool(), [body, charset, contentType, format]() {
        try {
            return Rendered(renderFetchedText(body, charset, contentType, format, resultCap), false);
        } catch (const HtmlTooComplexError &) {
            return Rendered(QString(), true);
        }
    });
    const Rendered rendered = co_await rendering;
    // The worker does not see the token, so a cancellation during the conversion is noticed once
    // it has finished.
    token.throwIfCancelled();
    if (rendered.tooComplex)
        fail(HtmlTooComplexError().localizedDescription()
             + QStringLiteral(" Call webfetch with format \"html\" to read the raw page."));
    // An empty page is a valid result, so the model is told so in words instead of getting an
    // error or an empty string.
    if (rendered.text.isEmpty())
        co_return QStringLiteral("(The page has no readable text.)");
    const QString text = rendered.text;
    co_return text;
}

} // namespace halvern
