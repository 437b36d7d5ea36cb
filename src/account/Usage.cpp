#include "account/Usage.h"

#include "account/ServiceRequest.h"
#include "model/account/JsonNumber.h"

#include <cmath>

namespace halvern::AccountService {

namespace {

// A positive finite rate, or nothing (the display then takes its standard rate).
double rate(const nlohmann::json &data, const char *key)
{
    const auto it = data.find(key);
    if (it == data.end() || !it->is_number())
        return 0;
    const double value = it->get<double>();
    return std::isfinite(value) ? value : 0;
}

// A figure of the account's usage: a JSON number with its fraction dropped, a boolean as the
// number 1 or 0 it stands for; anything else, or a number past 64 bits, reads as 0.
qint64 figure(const nlohmann::json &data, const char *key)
{
    const auto it = data.find(key);
    if (it != data.end() && it->is_boolean())
        return it->get<bool>() ? 1 : 0;
    return intValue(key, data);
}

std::optional<QString> text(const nlohmann::json &data, const char *key)
{
    const auto it = data.find(key);
    if (it == data.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

QCoro::Task<QuotaDisplay> fetchQuotaDisplay()
{
    nlohmann::json data;
    try {
        // Named, not a temporary in the co_await: g++ 12 destroys such temporaries twice.
        Request call{.path = QStringLiteral("api/status")};
        data = co_await request(std::move(call));
    } catch (const std::exception &) {
        co_return QuotaDisplay::standard();
    }
    static const QStringList moneyTypes{QStringLiteral("USD"), QStringLiteral("CNY"), QStringLiteral("TOKENS"),
                                        QStringLiteral("CUSTOM")};
    const bool isCoin = !moneyTypes.contains(text(data, "quota_display_type").value_or(QString()));
    co_return QuotaDisplay::make(isCoin, rate(data, "en_coin_rate"), rate(data, "quota_per_unit"));
}

QCoro::Task<Usage> fetchUsage(QString token)
{
    Request call{.path = QStringLiteral("api/user/self"), .token = token};
    const nlohmann::json data = co_await request(std::move(call));
    Usage usage;
    usage.quota = figure(data, "quota");
    usage.usedQuota = figure(data, "used_quota");
    usage.requestCount = figure(data, "request_count");
    if (auto email = text(data, "email"); email && !email->isEmpty())
        usage.email = *email;
    co_return usage;
}

QCoro::Task<Profile> fetchProfile(QString token)
{
    Request call{.path = QStringLiteral("api/user/self"), .token = token};
    const nlohmann::json data = co_await request(std::move(call));
    co_return Profile{integerMember("id", data), text(data, "username").value_or(QString())};
}

} // namespace halvern::AccountService
