/*
 * Helpers that turn parsed replies, JSON text and thrown errors into values a test can compare.
 * They check nothing themselves: the caller compares the lines or inspects the returned exception.
 */
#pragma once

#include "model/values/MessagePart.h"

#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace halvern::test {

// Parts as short lines, so tables state expected replies readably:
// "text:…", "reasoning:…[|sig=…][|redacted=…]", "call:<id>:<name>:<input>", "result:<id>:<output>".
inline QStringList describe(const QList<MessagePart> &parts)
{
    QStringList out;
    for (const MessagePart &part : parts) {
        if (const QString *text = part.text()) {
            out << QStringLiteral("text:") + *text;
        } else if (const ReasoningPart *r = part.reasoning()) {
            QString line = QStringLiteral("reasoning:") + r->text;
            // The suffix appears whenever a signature is set, so an empty one differs from none.
            if (r->signature)
                line += QStringLiteral("|sig=") + *r->signature;
            if (r->redactedData)
                line += QStringLiteral("|redacted=") + *r->redactedData;
            out << line;
        } else if (const ToolCallPart *c = part.toolCall()) {
            // One arg call with all three values replaces in a single pass, so a %1 inside the
            // input stays as it is.
            out << QStringLiteral("call:%1:%2:%3").arg(c->id, c->name, c->input);
        } else if (const ToolResultPart *t = part.toolResult()) {
            out << QStringLiteral("result:%1:%2").arg(t->callID, t->output);
        }
    }
    return out;
}

inline nlohmann::json parsed(const QString &text)
{
    return nlohmann::json::parse(text.toStdString());
}

// The exception `f` throws, when it is of type E.
template<typename E, typename F>
std::optional<E> thrownBy(F &&f)
{
    // Empty means that f returned normally; an exception of another type is not caught here.
    try {
        f();
    } catch (const E &e) {
        return e;
    }
    return std::nullopt;
}

} // namespace halvern::test
