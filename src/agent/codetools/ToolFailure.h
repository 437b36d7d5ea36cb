#pragma once

#include "platform/errors/LocalizedError.h"

#include <QString>

namespace halvern {

// An ordinary failure of a code tool; the message is written for the model to read.
class CodeToolFailure : public LocalizedError {
public:
    explicit CodeToolFailure(QString message) : m_message(std::move(message)) {}
    QString message() const { return m_message; }
    QString localizedDescription() const override { return m_message; }

private:
    QString m_message;
};

namespace CodeTools {
// Every code-tool failure goes through here, so the error type the runner sees is chosen once.
[[noreturn]] void fail(const QString &message);
} // namespace CodeTools

} // namespace halvern
