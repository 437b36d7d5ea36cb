#pragma once

#include "platform/desktop/UrlOpener.h"
#include "platform/net/HttpClient.h"

#include <QList>
#include <QUrl>

#include <memory>

namespace halvern::test {

// A headless browser for the Google sign-in: installed as the URL opener, it requests the
// opened address and follows each redirect by hand (the last hop leaves https for the app's
// loopback receiver, which a browser allows and our safe redirect policy would not).
class BrowserLeg {
public:
    struct State {
        QList<QUrl> opened;
        QList<QUrl> hops;
        QList<int> statuses;
        bool stay = false; // true: the browser opens but never comes back
        bool refuse = false; // true: the browser cannot be started
        int finished = 0;
    };

    BrowserLeg()
    {
        UrlOpener::install([state = m_state](const QUrl &url) {
            if (state->refuse)
                return false;
            state->opened << url;
            if (!state->stay)
                follow(state, url);
            return true;
        });
    }
    ~BrowserLeg() { UrlOpener::install({}); }

    State &state() { return *m_state; }

private:
    static QCoro::Task<> follow(std::shared_ptr<State> state, QUrl url)
    {
        for (int hop = 0; hop < 6; ++hop) {
            state->hops << url;
            HttpRequest request("GET", url);
            request.redirects = RedirectPolicy::none;
            request.idleTimeout = std::chrono::seconds(10);
            HttpResponse response;
            try {
                response = co_await Http::fetch(std::move(request));
            } catch (const std::exception &) {
                state->statuses << -1;
                break;
            }
            state->statuses << response.status;
            const auto location = response.headers.value("Location");
            if (response.status < 300 || response.status > 399 || !location)
                break;
            url = url.resolved(QUrl::fromEncoded(*location));
        }
        ++state->finished;
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace halvern::test
