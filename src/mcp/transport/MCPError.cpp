/*
 * Turns a failure into display text: a missing command and an exit fill the payload into a
 * localized format, while a timeout and an invalid response have fixed texts.
 */
#include "mcp/transport/MCPError.h"

#include "platform/i18n/Localization.h"

namespace halvern {

QString MCPError::localizedDescription() const
{
    switch (m_kind) {
    case Kind::commandNotFound:
        return localizedFormat(QStringLiteral("mcp.error.commandNotFound"), { m_payload });
    case Kind::exited:
        return localizedFormat(QStringLiteral("mcp.error.exited"), { m_payload });
    case Kind::server:
        // The server's own words, passed on untranslated.
        return m_payload;
    case Kind::timeout:
        return localized(QStringLiteral("mcp.error.timeout"));
    case Kind::invalidResponse:
        return localized(QStringLiteral("api.error.invalidResponse"));
    }
    return m_payload;
}

} // namespace halvern
