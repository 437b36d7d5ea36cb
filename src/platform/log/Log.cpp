/*
 * Defines the three logging categories under the names that filter rules use.
 */
#include "platform/log/Log.h"

Q_LOGGING_CATEGORY(persistenceLog, "HalvernAI.persistence")
Q_LOGGING_CATEGORY(networkLog, "HalvernAI.network")
Q_LOGGING_CATEGORY(modelsLog, "HalvernAI.models")
