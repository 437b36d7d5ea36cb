#pragma once

#include "account/signin/GoogleSignIn.h"
#include "platform/async/CancelToken.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <exception>

namespace halvern {

class Clock;

// The browser leg of the Google sign-in: opens the authorization page in the default browser
// and receives its answer on a loopback receiver (the service's "/oauth/google" page sends the
// browser on to it). One object serves one sign-in. Main thread.
class GoogleWebAuth {
public:
    // The user ended the web sign-in without a result.
    class Cancelled : public std::exception {
    public:
        const char *what() const noexcept override { return "Google sign-in cancelled"; }
    };

    struct Callback {
        QString code;
        QString state;
    };

    // The loopback port the service's "/oauth/google" page redirects to; 0 takes any free port
    // (tests). A port in use ends the sign-in with "welcome.google.failed".
    static constexpr quint16 standardCallbackPort = 53719;
    static quint16 callbackPort();
    static void setCallbackPort(quint16 port);
    // How long the browser may stay out before the sign-in fails: 10 minutes.
    static std::chrono::milliseconds browserTimeout();
    static void setBrowserTimeout(std::chrono::milliseconds timeout);
    // A cancellation sooner than this after the browser opened counts as a failure: the browser
    // most likely never showed the page.
    static constexpr std::chrono::milliseconds quickCancel{1500};

    explicit GoogleWebAuth(Clock &clock);

    // Forms the authorization URL, opens it and reads code and state from the callback. The
    // callback's state must be `state`. Throws Cancelled (the user's cancel through `cancel`, or
    // an "error" item), "welcome.google.failed", or the receiver's time-out as that failure.
    QCoro::Task<Callback> authorize(AccountService::OAuthProvider provider, QString state, CancelToken cancel);

    // The callback rules: an "error" item is a cancellation; a non-empty code and state are
    // needed, and the state must be the one this sign-in asked for.
    static Callback readCallback(const QUrl &callback, const QString &expectedState);

private:
    Clock &m_clock;
};

} // namespace halvern
