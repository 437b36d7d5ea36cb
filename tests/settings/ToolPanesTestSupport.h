#pragma once

#include "../mcp/MCPTestSupport.h"

#include "FakeHttpServer.h"
#include "TestCertificates.h"

#include "mcp/config/MCPServerStore.h"
#include "mcp/manager/MCPManager.h"
#include "platform/defaults/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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
    return stdioConfig(name, nodePath(), {halvern::test::sourceRoot() + QStringLiteral("/tests/settings/fixtures/no-tools-server.mjs")}, false);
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

// A signed-in built-in server whose bundle is in place but whose Node.js is missing from the
// search path; `brew` puts a Homebrew command there.
struct NodeMissing {
    QTemporaryDir bin;
    QTemporaryDir data;
    MCPManager::Dependencies deps;
    explicit NodeMissing(bool brew)
    {
        QDir(data.path()).mkpath("DazirodavMCP.bundle");
        if (brew)
            writeScript(bin.path(), "brew", "exit 0\n");
        deps.serviceModelKey = [] { return std::optional<QString>("sk-test"); };
        deps.builtinServerFolder = data.path();
        deps.searchPath = [path = bin.path()]() -> QCoro::Task<QString> { co_return path; };
    }
};

// The HTTPS loopback fake that stands for the service's web host (the official skills index)
// and any other skills index, trusted by this process.
struct SkillIndexHost {
    QTemporaryDir certificates;
    std::unique_ptr<fakes::FakeHttpServer> https;
    SkillIndexHost()
    {
        const fakes::TestCertificates made = fakes::TestCertificates::create(certificates.path());
        made.trustInThisProcess();
        https = std::make_unique<fakes::FakeHttpServer>(made.server);
        // Read once, at the first use of the official index address.
        qputenv("HALVERN_SERVICE_WEB_URL", https->baseUrl().toUtf8());
    }
};

} // namespace halvern::test
