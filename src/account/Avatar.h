#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <variant>

namespace halvern {

class AccountStore;

namespace AccountService {

struct NoPicture {};
struct NoVerdict {};
// What the avatar route says: the picture, that there is none, or nothing usable.
using AvatarOutcome = std::variant<QByteArray, NoPicture, NoVerdict>;

// The largest picture taken; a bigger answer gives no verdict.
inline constexpr qint64 maxAvatarBytes = qint64(10) * 1024 * 1024;

// GET "workspace/api/avatar" with the token, 20 s time-out. Never throws.
QCoro::Task<AvatarOutcome> fetchAvatar(QString token);

// Fetches the picture and, unless the session epoch moved meanwhile, shows and stores it
// (a picture), removes it (none) or keeps what there was (no verdict). Never throws.
QCoro::Task<> refreshAvatar(AccountStore &store, QString token);

} // namespace AccountService
} // namespace halvern
