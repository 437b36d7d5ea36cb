/*
 * Runs one HTTP request on Qt's network stack and follows redirects itself. start() validates and
 * sends; the reply's signals then drive the state: captureHead() publishes the head or moves to
 * the next hop, onReadyRead() checks the size limit and onFinished() settles the outcome. Readers
 * pull bytes with takeAvailable() and sleep in waitForChange() in between. A transfer that ends by
 * itself leaves its buffered bytes readable, while finishNow() discards them. Flags are set before
 * changed() is emitted, so a woken reader finds the new state.
 */
#include "platform/net/HttpExchange.h"

#include "platform/async/Waker.h"
#include "platform/log/Log.h"
#include "platform/net/HttpClient.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace halvern::detail {

namespace {

bool isTokenChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool isToken(const QByteArray &text)
{
    // all_of holds for an empty range, so the first test is what refuses an empty method or header
    // name.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

bool isSafeFieldValue(const QByteArray &value)
{
    return std::none_of(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Applied to the first URL and again to each redirect target, so a Location header cannot lead to
// another scheme or to a URL without a host.
bool isHttpUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

// An explicit port wins; the scheme's default applies only when the URL names none. An https URL
// without a port and one with :443 therefore count as the same origin.
int defaultPort(const QUrl &url)
{
    return url.port(url.scheme().toLower() == QLatin1String("https") ? 443 : 80);
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().toLower() == b.scheme().toLower() && a.host().toLower() == b.host().toLower()
        && defaultPort(a) == defaultPort(b);
}

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Qt also reports 4xx and 5xx answers through error(); those are answers, not failures.
bool isStatusError(QNetworkReply::NetworkError code, int status)
{
    if (status < 400)
        return false;
    // The ranges are Qt's content, protocol and server errors. A 404 arrives as
    // ContentNotFoundError (203) and is an answer; a connection error such as
    // RemoteHostClosedError (2) stays a failure even when the status was 404.
    const int c = int(code);
    return (c >= 201 && c <= 299) || (c >= 301 && c <= 399) || (c >= 401 && c <= 499)
        || (code == QNetworkReply::ProxyAuthenticationRequiredError && status == 407);
}

} // namespace

std::shared_ptr<HttpExchange> HttpExchange::start(HttpRequest request, CancelToken token)
{
    if (!isHttpUrl(request.url))
        throw NetworkError(NetworkError::Kind::invalidRequest, QNetworkReply::ProtocolUnknownError,
                           QStringLiteral("not an http or https URL: %1").arg(urlForLog(request.url)));
    if (!isToken(request.method))
        throw NetworkError(NetworkError::Kind::invalidRequest, QNetworkReply::ProtocolInvalidOperationError,
                           QStringLiteral("malformed HTTP method"));
    for (const auto &[name, value] : request.headers.fields()) {
        // A line break in a field would let the value write further fields or a second request.
        if (!isToken(name) || !isSafeFieldValue(value))
            throw NetworkError(NetworkError::Kind::invalidRequest, QNetworkReply::ProtocolInvalidOperationError,
                               QStringLiteral("malformed header field %1").arg(QString::fromLatin1(name.left(64))));
    }
    // Checked after validation, so a malformed request reports invalidRequest even when the token
    // is already cancelled, and before anything is sent.
    token.throwIfCancelled();

    std::shared_ptr<HttpExchange> exchange(new HttpExchange(std::move(request), token), [](HttpExchange *e) {
        // Nobody reads any more: stop the transfer now, free the objects once control is back
        // in the event loop.
        e->close();
        e->deleteLater();
    });
    // Sent only once the shared pointer owns the exchange, so the deleter above also covers an
    // exception thrown from send().
    exchange->send();
    return exchange;
}

HttpExchange::HttpExchange(HttpRequest request, CancelToken token)
    : m_request(std::move(request)), m_token(std::move(token))
{
    // Single shot, because each sign of progress starts it anew: it measures silence, not total
    // time. With a timeout of 30 s, a ten-minute download that receives data every 20 s never
    // trips it.
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, [this] {
        fail(NetworkError(NetworkError::Kind::timeout, QNetworkReply::TimeoutError,
                          QStringLiteral("no progress for %1 ms").arg(m_request.idleTimeout.count())));
    });
    m_token.onCancel(this, [this] { cancel(); });
}

HttpExchange::~HttpExchange()
{
    m_idle.stop();
    // m_reply is a QPointer and owns nothing, so the reply has to be released here.
    releaseReply();
}

// Starts the current hop from m_request. It is called once by start() and again for each redirect,
// after followRedirect() has rewritten the URL, method, headers and body.
void HttpExchange::send()
{
    QNetworkRequest request(m_request.url);
    for (const auto &field : m_request.headers.fields()) {
        // Qt keeps one value per name: repeated fields travel comma-joined.
        if (!request.hasRawHeader(field.first))
            request.setRawHeader(field.first, *m_request.headers.value(field.first));
    }
    // Redirects are followed here, so that every hop is checked and credentials never
    // travel to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Cookies are credentials: none are kept or sent unless the caller sets them.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // The same goes for logins Qt has cached from earlier requests.
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // Qt's transfer timeout reports the same code as an abort; the idle timer here replaces it.
    request.setTransferTimeout(0);
    // The certificate is checked against this name instead of the URL's host, which allows a URL
    // that holds a bare address.
    if (!m_request.tlsPeerName.isEmpty()) {
        request.setPeerVerifyName(m_request.tlsPeerName);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    }

    QNetworkAccessManager &manager = Http::manager();
    const QByteArray &method = m_request.method;
    // A GET with a body goes to the last branch, as get() takes none. A POST without a body also
    // ends there and passes an empty one, while a body given with HEAD is not sent.
    if (method == "GET" && m_request.body.isEmpty())
        m_reply = manager.get(request);
    else if (method == "HEAD")
        m_reply = manager.head(request);
    else if (m_request.body.isEmpty() && (method == "GET" || method == "DELETE" || method == "OPTIONS"))
        m_reply = manager.sendCustomRequest(request, method);
    else
        m_reply = manager.sendCustomRequest(request, method, m_request.body);
    // m_url is the hop being fetched: relative redirects resolve against it, and url() returns it
    // as the final address.
    m_url = m_request.url;
    qCDebug(networkLog).noquote() << "HTTP" << method << urlForLog(m_url);

    QNetworkReply *reply = m_reply;
    // When the head turns out to be a redirect, changed() still fires; a waiting reader then finds
    // neither head nor end and waits again.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        restartIdleTimer();
        captureHead();
        emit changed();
    });
    connect(reply, &QNetworkReply::readyRead, this, &HttpExchange::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &HttpExchange::onFinished);
    connect(reply, &QNetworkReply::uploadProgress, this, &HttpExchange::restartIdleTimer);
    connect(reply, &QNetworkReply::downloadProgress, this, &HttpExchange::restartIdleTimer);
    restartIdleTimer();
}

// The order matters: abort() emits finished() at once, so the signals are disconnected and m_reply
// is cleared first, or onFinished() would take the old hop's abort for the outcome. Deletion is
// deferred because a redirect is followed from inside one of this reply's own signals.
void HttpExchange::releaseReply()
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    if (reply->isRunning())
        reply->abort();
    reply->deleteLater();
}

void HttpExchange::restartIdleTimer()
{
    // A timeout of zero or less turns the timer off, and a late signal cannot start it again after
    // the end.
    if (!m_finished && m_request.idleTimeout.count() > 0)
        m_idle.start(m_request.idleTimeout);
}

// Safe to call repeatedly: once the head is stored, it returns true without reading it again.
// False means that no status has arrived yet, or that a redirect was followed or refused, after
// which the caller must not go on with the old reply.
bool HttpExchange::captureHead()
{
    if (m_hasHead || m_finished || !m_reply)
        return m_hasHead;
    const QVariant statusValue = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusValue.isValid())
        return false;
    const int status = statusValue.toInt();
    // With the policy none, or without a Location field, a 3xx answer is delivered to the caller
    // like any other.
    if (m_request.redirects != RedirectPolicy::none && isRedirectStatus(status) && m_reply->hasRawHeader("Location")) {
        followRedirect(status);
        return false;
    }
    m_status = status;
    m_reason = m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    m_headers = HttpHeaders();
    for (const auto &[name, value] : m_reply->rawHeaderPairs()) {
        // Qt joins repeated Set-Cookie fields with line breaks; keep one entry per cookie.
        if (name.compare("set-cookie", Qt::CaseInsensitive) == 0) {
            for (const QByteArray &cookie : value.split('\n'))
                m_headers.add(name, cookie);
        } else {
            m_headers.add(name, value);
        }
    }
    m_hasHead = true;
    qCDebug(networkLog).noquote() << "HTTP" << m_request.method << urlForLog(m_url) << "->" << m_status;
    return true;
}

// Checks the target, strips what must not cross origins, adapts the method and sends the next hop.
// A refusal ends the exchange through fail(), so the caller tells the cases apart by m_finished or
// a changed m_reply.
bool HttpExchange::followRedirect(int status)
{
    const QUrl target = m_url.resolved(QUrl::fromEncoded(m_reply->rawHeader("Location")));
    const auto refuse = [this](QNetworkReply::NetworkError code, const QString &why) {
        fail(NetworkError(NetworkError::Kind::redirect, code, why));
        return false;
    };
    // Hops add up over the whole exchange: with maxRedirects 5, the fifth redirect is followed and
    // the sixth refused.
    if (++m_hops > m_request.maxRedirects)
        return refuse(QNetworkReply::TooManyRedirectsError,
                      QStringLiteral("more than %1 redirects").arg(m_request.maxRedirects));
    if (!isHttpUrl(target))
        return refuse(QNetworkReply::InsecureRedirectError, QStringLiteral("redirect to a URL that is not http or https"));
    // Scheme, host and port all count, so moving from http to https on one host is cross-origin:
    // refused under sameOrigin, otherwise followed without the sensitive fields.
    const bool crossOrigin = !sameOrigin(m_url, target);
    if (m_request.redirects == RedirectPolicy::sameOrigin && crossOrigin)
        return refuse(QNetworkReply::InsecureRedirectError,
                      QStringLiteral("redirect to another origin: %1").arg(urlForLog(target)));
    // Refused under every policy that follows redirects, since the request would go on
    // unencrypted.
    if (m_url.scheme().toLower() == QLatin1String("https") && target.scheme().toLower() != QLatin1String("https"))
        return refuse(QNetworkReply::InsecureRedirectError,
                      QStringLiteral("redirect from https to http: %1").arg(urlForLog(target)));

    if (crossOrigin) {
        // A pinned address and its names belong to the first origin only.
        m_request.tlsPeerName.clear();
        m_request.headers.remove("Host");
        // A copy, because remove() changes the list being walked.
        const QList<HttpHeaders::Field> fields = m_request.headers.fields();
        for (const auto &field : fields) {
            if (HttpHeaders::isSensitive(field.first))
                m_request.headers.remove(field.first);
        }
    }
    // As browsers do: 303 always, and 301/302 after a POST, continue with a GET without body.
    if (m_request.method != "HEAD" && (status == 303 || ((status == 301 || status == 302) && m_request.method == "POST"))) {
        // Other cases keep method and body: 307 and 308 always, and 301 or 302 after a PUT. The
        // content fields go because they describe the dropped body.
        m_request.method = "GET";
        m_request.body.clear();
        m_request.headers.remove("Content-Type");
        m_request.headers.remove("Content-Length");
    }
    qCDebug(networkLog).noquote() << "HTTP" << status << "redirect to" << urlForLog(target);
    m_request.url = target;
    // The old reply must go before send() overwrites m_reply, or its signals would keep reaching
    // this object.
    releaseReply();
    send();
    return true;
}

void HttpExchange::onReadyRead()
{
    restartIdleTimer();
    // Without a head, the bytes may belong to a redirect answer, which is neither counted nor
    // delivered.
    if (!m_hasHead && !captureHead())
        return;
    checkLimit();
    emit changed();
}

// Settles a transfer that ended by itself. The reply is kept, so readers can still take what it
// has buffered.
void HttpExchange::onFinished()
{
    if (m_finished || !m_reply)
        return;
    QNetworkReply *reply = m_reply;
    if (!m_hasHead) {
        // A short answer can finish before its head was captured, and that head may still be a
        // redirect.
        captureHead();
        if (m_finished || reply != m_reply)
            return; // a redirect hop was started or refused
    }
    m_idle.stop();
    const QNetworkReply::NetworkError code = reply->error();
    if (code != QNetworkReply::NoError && !(m_hasHead && isStatusError(code, m_status))) {
        // Set directly and not through fail(), which would discard the buffered bytes; readers get
        // those first and the failure after them.
        m_failure = NetworkError(NetworkError::kindFor(code), code, sanitize(reply->errorString()));
        qCInfo(networkLog).noquote() << "HTTP" << m_request.method << urlForLog(m_url) << "failed:"
                                     << NetworkError::kindName(m_failure->kind()) << m_failure->detail();
    } else if (!m_hasHead) {
        m_failure = NetworkError(NetworkError::Kind::other, code, QStringLiteral("no HTTP response"));
    } else if (const qint64 missing = missingBodyBytes(); missing > 0) {
        // Qt sometimes reports a connection closed mid-body as a normal end.
        m_failure = NetworkError(NetworkError::Kind::connectionLost, QNetworkReply::RemoteHostClosedError,
                                 QStringLiteral("the connection closed %1 bytes before the declared end").arg(missing));
        qCInfo(networkLog).noquote() << "HTTP" << m_request.method << urlForLog(m_url) << "failed:"
                                     << NetworkError::kindName(m_failure->kind()) << m_failure->detail();
    }
    m_finished = true;
    emit changed();
}

qint64 HttpExchange::missingBodyBytes() const
{
    // Only a plain body has a length to compare: not HEAD answers, bodiless statuses or
    // encoded bodies (whose declared length is that of the encoded bytes).
    if (!m_reply || m_request.method == "HEAD" || m_status == 204 || m_status == 304 || m_status < 200)
        return 0;
    const QByteArray encoding = m_headers.value("Content-Encoding").value_or("identity").trimmed().toLower();
    bool ok = false;
    const qint64 declared = m_headers.value("Content-Length").value_or(QByteArray()).trimmed().toLongLong(&ok);
    if (encoding != "identity" || !ok)
        return 0;
    // With 1000 bytes declared, 600 taken and 150 still buffered, 250 are missing. The result can
    // be negative, so the caller tests for more than zero.
    return declared - (m_consumed + m_reply->bytesAvailable());
}

void HttpExchange::checkLimit()
{
    // Counts buffered bytes too, so an oversized body fails on arrival, not when it is read: with
    // a limit of 100 and 60 taken, 41 waiting bytes are enough.
    if (m_limit >= 0 && !m_discarded && m_reply && m_consumed + m_reply->bytesAvailable() > m_limit)
        failTooLarge(m_limit);
}

// The common end for fail(), close() and cancel(), which set their own flag first. Signals are
// disconnected before abort() so that its finished() cannot reach onFinished().
void HttpExchange::finishNow()
{
    m_idle.stop();
    m_finished = true;
    m_discarded = true;
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        if (m_reply->isRunning())
            m_reply->abort();
    }
    emit changed();
}

void HttpExchange::fail(const NetworkError &error)
{
    // The first failure wins; a body over the limit also fails a transfer that completed.
    if (m_failure || m_cancelled || m_closed)
        return;
    m_failure = error;
    qCInfo(networkLog).noquote() << "HTTP" << m_request.method << urlForLog(m_url) << "failed:"
                                 << NetworkError::kindName(error.kind()) << error.detail();
    finishNow();
}

void HttpExchange::failTooLarge(qint64 limit)
{
    fail(NetworkError(NetworkError::Kind::bodyTooLarge, QNetworkReply::UnknownContentError,
                      QStringLiteral("the body is larger than %1 bytes").arg(limit)));
}

void HttpExchange::close()
{
    // Tests m_discarded and not m_finished, so closing a completed transfer still drops its unread
    // bytes.
    if (m_discarded)
        return;
    m_closed = true;
    finishNow();
}

void HttpExchange::cancel()
{
    m_cancelled = true;
    if (!m_finished) {
        qCDebug(networkLog).noquote() << "HTTP" << m_request.method << urlForLog(m_url) << "cancelled";
        finishNow();
    } else {
        // The transfer is already over, but a waiting reader must wake up to see the cancellation.
        emit changed();
    }
}

void HttpExchange::throwIfFailed() const
{
    // Cancellation takes precedence over a failure recorded earlier.
    if (isCancelled())
        throw Cancelled();
    if (m_failure)
        throw *m_failure;
}

QByteArray HttpExchange::takeAvailable(qint64 max)
{
    if (!m_reply || !m_reply->isOpen() || m_discarded || isCancelled())
        return {};
    QByteArray data = max >= 0 ? m_reply->read(max) : m_reply->readAll();
    m_consumed += data.size();
    // Checked again on the bytes actually taken, so the chunk that crosses the limit is dropped
    // and the reader gets the failure instead.
    if (m_limit >= 0 && m_consumed > m_limit) {
        failTooLarge(m_limit);
        return {};
    }
    return data;
}

void HttpExchange::limitBody(qint64 more)
{
    // m_limit is a total since the start of the body: with 60 bytes taken, allowing 40 more sets
    // it to 100. The check follows at once because too much may already be buffered.
    m_limit = m_consumed + std::max<qint64>(0, more);
    checkLimit();
}

QString HttpExchange::sanitize(const QString &text) const
{
    // Qt's texts quote the whole URL; its query may hold a key.
    QString result = text;
    // Qt may quote the URL decoded, percent-encoded or in display form, so each is replaced.
    for (const QString &form : {m_url.toString(), m_url.toString(QUrl::FullyEncoded), m_url.toDisplayString()}) {
        // Replacing an empty string would insert the URL between all characters.
        if (!form.isEmpty())
            result.replace(form, urlForLog(m_url));
    }
    return result;
}

// Earlier changes are not remembered, so callers test the state first and wait only if nothing is
// ready, in a loop, as changed() does not say what changed. Waiting on an exchange that has
// already finished could last forever.
QCoro::Task<> HttpExchange::waitForChange()
{
    Waker waker;
    waker.watch(this, &HttpExchange::changed);
    co_await waker.wait();
}

} // namespace halvern::detail
