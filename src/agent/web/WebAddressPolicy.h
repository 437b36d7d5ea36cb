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
struct WebFetchNetwork {
    std::shared_ptr<const WebAddressPolicy> policy = std::make_shared<WebAddressPolicy>();
    std::shared_ptr<WebHostResolver> resolver = std::make_shared<WebHostResolver>();
};

// The numeric text of `address` without a zone index ("fe80::1", not "fe80::1%eth0").
QString numericHostText(const QHostAddress &address);

} // namespace halvern
