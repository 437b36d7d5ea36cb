#include "account/AccountSession.h"

#include "account/Usage.h"
#include "account/signin/AppleSignIn.h"
#include "account/signin/GoogleWebAuth.h"
#include "platform/async/Time.h"

namespace halvern {

namespace {

// Google and Apple answers may come without a name: the profile supplies it then (and the
// answer's id and deletion mark are dropped with it); a failed read leaves the answer as it was.
QCoro::Task<AccountService::SignInAnswer> withProfileName(AccountService::SignInAnswer answer)
{
    if (!answer.username.isEmpty())
        co_return answer;
    try {
        const AccountService::Profile profile = co_await AccountService::fetchProfile(answer.accessToken);
        co_return AccountService::SignInAnswer{.accessToken = answer.accessToken, .username = profile.username};
    } catch (const std::exception &) {
        co_return answer;
    }
}

} // namespace

QCoro::Task<> AccountSession::signInWithGoogle(CancelToken cancel)
{
    const std::optional<AccountService::OAuthProvider> provider = co_await AccountService::googleOAuthProvider();
    if (!provider)
        AccountService::throwGoogleFailed();
    const QString state = co_await AccountService::requestOAuthState();
    GoogleWebAuth web(SystemClock::shared());
    const GoogleWebAuth::Callback callback = co_await web.authorize(*provider, state, cancel);
    AccountService::SignInAnswer answer = co_await AccountService::exchangeGoogleCode(callback.code, callback.state);
    AccountService::SignInAnswer named = co_await withProfileName(std::move(answer));
    co_await applySession(std::move(named), true, false);
}

QCoro::Task<> AccountSession::signInWithApple(AppleSignIn::Credential credential)
{
    AccountService::SignInAnswer answer = co_await AccountService::appleNativeSignIn(std::move(credential));
    AccountService::SignInAnswer named = co_await withProfileName(std::move(answer));
    co_await applySession(std::move(named), true, false);
}

} // namespace halvern
