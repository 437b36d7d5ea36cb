#pragma once

#include <QLoggingCategory>

// The system's three loggers: the store, data spaces and migrations ("persistence");
// provider streams, MCP, compaction, roleplay and the account ("network"); record accessors,
// seeding, the built-in provider and settings ("models").
Q_DECLARE_LOGGING_CATEGORY(persistenceLog)
Q_DECLARE_LOGGING_CATEGORY(networkLog)
Q_DECLARE_LOGGING_CATEGORY(modelsLog)
