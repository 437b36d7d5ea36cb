/*
 * Takes the Google sign-in through the browser and back. The authorization URL is built, the
 * loopback receiver starts, the browser opens, and the address that arrives is checked against the
 * expected state before code and state are returned. Port and time-out are shared by the whole
 * process and read while a sign-in runs, so a change made during the wait only reaches later
 * sign-ins.
 */
#include "account/signin/GoogleWebAuth.h"

#include "account/signin/WebAuthSession.h"
#include "model/account/AccountService.h"
#include "platform/async/Time.h"
#include "platform/desktop/UrlOpener.h"

namespace halvern {

namespace {

// Returns a reference to a function-local static, so getter and setter work on the same value.
// There is no lock.
quint16 &portSetting()
{
    static quint16 port = GoogleWebAuth::standardCallbackPort;
    return port;
}

std::chrono::milliseconds &timeoutSetting()
{
    static std::chrono::milliseconds timeout = std::chrono::minutes(10);
    return timeout;
}

} // namespace

quint16 GoogleWebAuth::callbackPort()
{
    return portSetting();
}

void GoogleWebAuth::setCallbackPort(quint16 port)
{
    portSetting() = port;
}

std::chrono::milliseconds GoogleWebAuth::browserTimeout()
{
    return timeoutSetting();
}

void GoogleWebAuth::setBrowserTimeout(std::chrono::milliseconds timeout)
{
    timeoutSetting() = timeout;
}

GoogleWebAuth::GoogleWebAuth(Clock &clock) : m_clock(clock) {}

GoogleWebAuth::Callback GoogleWebAuth::readCallback(const QUrl &callback, const QString &expectedState)
{
    const AccountService::QueryItems items = AccountService::queryItemsOf(callback);
    // Tested before code and state: an answer with an error and no code would otherwise end as a
    // failure instead of a cancellation. An "error" item with an empty value reads as absent.
    if (AccountService::queryValue(QStringLiteral("error"), items))
        throw Cancelled();
    const auto code = AccountService::queryValue(QStringLiteral("code"), items);
    const auto state = AccountService::queryValue(QStringLiteral("state"), items);
    // A state this sign-in did not ask for is another flow's answer (or a forged one): never exchanged.
    if (!code || !state || *state != expectedState)
        AccountService::throwGoogleFailed();
    return Callback{*code, *state};
}

QCoro::Task<GoogleWebAuth::Callback> GoogleWebAuth::authorize(AccountService::OAuthProvider provider, QString state,
                                                            CancelToken cancel)
{
    const QUrl base = AccountService::serviceBaseURL();
    if (base.host().isEmpty())
        AccountService::throwGoogleFailed();
    const auto url = AccountService::googleAuthorizationURL(provider, state, base);
    if (!url)
        AccountService::throwGoogleFailed();

    // The receiver lives on the heap of this frame only; it stops listening when the frame ends.
    auto receiver = std::make_unique<WebAuthSession>(QLatin1String(AccountService::googleRedirectPath));
    // Listening comes before opening, so a redirect that returns at once finds the receiver ready,
    // and a taken port ends the sign-in before any page appears.
    if (!receiver->listen(callbackPort()))
        AccountService::throwGoogleFailed();
    const qint64 start = m_clock.nowMs();
    if (!UrlOpener::open(*url))
        AccountService::throwGoogleFailed();

    QUrl callback;
    bool cancelled = false;
    // The qualified name matters in the first handler: inside this class plain Cancelled means
    // GoogleWebAuth::Cancelled, a different type.
    try {
        callback = co_await receiver->waitForCallback(browserTimeout(), cancel);
    } catch (const halvern::Cancelled &) {
        cancelled = true;
    } catch (const WebAuthSession::TimedOut &) {
        AccountService::throwGoogleFailed();
    }
    if (cancelled) {
        // A cancel 800 ms after the start is a failure; one at exactly 1500 ms already counts as
        // the user's cancel.
        if (m_clock.nowMs() - start < quickCancel.count())
            AccountService::throwGoogleFailed();
        throw Cancelled();
    }
    co_return readCallback(callback, state);
}

} // namespace halvern
