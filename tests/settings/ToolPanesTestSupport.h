#pragma once

#include "../mcp/MCPTestSupport.h"

#include "mcp/config/MCPServerStore.h"
#include "mcp/manager/MCPManager.h"
#include "platform/defaults/UserDefaults.h"

#include <QDir>
#include <QFile>

namespace halvern::test {

// A clean MCP setting for one test: an in-memory keychain, no stored servers, the built-in
// server off.
struct MCPSandbox {
    MemoryKeychain keychain;
    MCPSandbox()
    {
        UserDefaults::standard().remove(mcpstore::serversKey);
        UserDefaults::standard().remove(MCPManager::builtinEnabledKey);
    }
    std::optional<QString> item(const QString &name) const
    {
        const auto stored = keychain.backend->item(name, false);
        return stored ? std::optional(QString::fromUtf8(stored->data)) : std::nullopt;
    }
};

// The fixture MCP server of tests/fixtures in one of its modes, run by Node.
inline MCPServerConfig fixtureServerConfig(const QString &name, bool enabled = true, const QString &mode = "plain")
{
    return stdioConfig(name, nodePath(), {fixtureServer(), mode}, enabled);
}

// A server that answers the handshake and lists no tools (beside this test's sources).
inline MCPServerConfig noToolsServerConfig(const QString &name)
{
    return stdioConfig(name, nodePath(), {QStringLiteral(HALVERN_TOOLPANES_FIXTURES) + "/no-tools-server.mjs"}, false);
}

// Writes a small executable shell script named `name` into `folder`.
inline void writeScript(const QString &folder, const QString &name, const QByteArray &body)
{
    QFile file(QDir(folder).filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n" + body);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace halvern::test
