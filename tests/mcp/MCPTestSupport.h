#pragma once

#include "mcp/config/MCPServerStore.h"
#include "model/keychain/KeychainStore.h"
#include "platform/keychain/MemorySecretBackend.h"
#include "RefusableDeletes.h"
#include "SourcePaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <signal.h>

namespace halvern::test {

using halvern::test::fixturesDir;

// The executable an npm fixture package installed under node_modules/.bin.
inline QString npmBin(const QString &name)
{
    return fixturesDir() + QStringLiteral("/npm/node_modules/.bin/") + name;
}

inline QString fixtureServer()
{
    return fixturesDir() + QStringLiteral("/mcp/fixture-server.mjs");
}

inline QString nodePath()
{
    return QStandardPaths::findExecutable(QStringLiteral("node"));
}

// True when Node and the npm fixtures are installed (tools/test installs them).
inline bool peersInstalled()
{
    return !nodePath().isEmpty() && QFileInfo::exists(fixturesDir() + QStringLiteral("/npm/node_modules/@modelcontextprotocol/sdk"));
}

#define REQUIRE_PEERS()                                                                              \
    do {                                                                                             \
        if (!::halvern::test::peersInstalled())                                                      \
            QSKIP("Node or the npm fixtures are missing; run tools/test to install them");            \
    } while (false)

// An in-memory keychain for the duration of a test class.
struct MemoryKeychain {
    std::unique_ptr<MemorySecretBackend> backend = std::make_unique<MemorySecretBackend>();
    // What the keychain store talks to: the memory backend, with deletions that can be refused.
    std::unique_ptr<RefusableDeletes> refusing = std::make_unique<RefusableDeletes>(*backend);
    MemoryKeychain() { KeychainStore::setBackend(refusing.get()); }
    ~MemoryKeychain() { KeychainStore::setBackend(nullptr); }
};

inline MCPServerConfig stdioConfig(const QString &name, const QString &command, const QStringList &arguments = {},
                                   bool enabled = true)
{
    MCPServerConfig config;
    config.id = QUuid::createUuid();
    config.name = name;
    config.command = command;
    config.arguments = arguments;
    config.isEnabled = enabled;
    return config;
}

inline MCPServerConfig httpConfig(const QString &name, const QString &url, bool enabled = true)
{
    MCPServerConfig config;
    config.id = QUuid::createUuid();
    config.name = name;
    config.transport = MCPServerConfig::Transport::http;
    config.url = url;
    config.isEnabled = enabled;
    return config;
}

// True while a live (not zombie) process of the group `pgid` exists.
inline bool groupAlive(qint64 pgid)
{
    if (pgid <= 0)
        return false;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = file.readAll();
        // After the command in parentheses: state, ppid, pgrp.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[0] != "Z" && fields[2].toLongLong() == pgid)
            return true;
    }
    return false;
}

} // namespace halvern::test
