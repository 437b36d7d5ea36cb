#pragma once

#include <QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <memory>

namespace halvern {

// Decides which resolved addresses web fetch may connect to. Production refuses every local
// and private address; a test build may allow its loopback stand-ins with a policy of its own,
// which the application never contains.
class WebAddressPolicy {
public:
    virtual ~WebAddressPolicy() = default;
    virtual bool isRefused(const QHostAddress &address) const;
};

// Turns a host name (or address literal) into the addresses to connect to, in preference
// order; an empty list when the name does not resolve.
class WebHostResolver {
public:
    virtual ~WebHostResolver() = default;
    virtual QCoro::Task<QList<QHostAddress>> resolve(QString host);
};

// What one web fetch reaches the network through.
// (Not an aggregate: g++ 12 may destroy an aggregate temporary twice in a coroutine.)
struct WebFetchNetwork {
    std::shared_ptr<const WebAddressPolicy> policy;
    std::shared_ptr<WebHostResolver> resolver;

    WebFetchNetwork() : policy(std::make_shared<WebAddressPolicy>()), resolver(std::make_shared<WebHostResolver>()) {}
    WebFetchNetwork(std::shared_ptr<const WebAddressPolicy> policy, std::shared_ptr<WebHostResolver> resolver)
        : policy(std::move(policy)), resolver(std::move(resolver))
    {
    }
};

// The numeric text of `address` without a zone index ("fe80::1", not "fe80::1%eth0").
QString numericHostText(const QHostAddress &address);

} // namespace halvern
