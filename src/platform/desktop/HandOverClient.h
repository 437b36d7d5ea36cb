#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

namespace halvern {

// The hand-over's words: a launch sends one line (its arguments as a JSON array) and the
// running instance answers with one of these.
namespace handOverReply {
inline const QByteArray taken = QByteArrayLiteral("ok\n");
// The instance is quitting: the launch waits for it to end and then runs itself.
inline const QByteArray quitting = QByteArrayLiteral("quitting\n");
} // namespace handOverReply

enum class InstanceReply { taken, quitting, none };

// Sends `line` to the instance listening at `path`, if it runs as this user, and reads its
// answer until `deadline`. `warned` keeps a socket of another user's from being logged at every
// try of one launch.
InstanceReply askRunningInstance(const QString &path, const QByteArray &line, const QDeadlineTimer &deadline, bool *warned);

} // namespace halvern
