#pragma once

#include "providers/CorvinaGeneration.h"

#include <QCoroTask>
#include <QString>

namespace halvern::AccountService {

// Every service key starts with it; keys from the service and pasted ones are given it.
inline constexpr const char *serviceKeyPrefix = "sk-";
// `key` with the prefix in front unless it starts with it already.
QString withKeyPrefix(const QString &key);

// The signed-in account's service key: the profile's "default_token_id", else the first
// default, enabled or listed item of the first page of "api/token/". Throws
// AccountError::noDefaultKey when no usable key is found, and the requests' errors.
QCoro::Task<QString> resolveServiceKey(QString token);

// The chat models the built-in provider offers for `key`: the service's catalogue, or, when the
// catalogue cannot be had, the endpoint's own model list (logged). An empty catalogue is the
// no-models provider error, with no fallback.
QCoro::Task<CorvinaGeneration::ChatModelCatalogue> curatedChatModels(QString key);

} // namespace halvern::AccountService
