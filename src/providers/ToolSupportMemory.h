#pragma once

#include "platform/defaults/UserDefaults.h"

#include <QDateTime>
#include <QString>

// Models found to work only without tools, remembered for 72 hours so later steps do not offer
// tools to them. One memory for the whole application, under "agent.toolsUnsupported.v2".
namespace halvern::AIService {

inline constexpr const char *toolsUnsupportedKey = "agent.toolsUnsupported.v2";
inline constexpr qint64 toolsUnsupportedLifetimeSeconds = 259200;

// The base URL trimmed of "/" and " " and lower-cased, "|", the model id unchanged.
QString toolSupportKey(const QString &baseURL, const QString &modelID);

bool isToolsUnsupported(const QString &baseURL, const QString &modelID, const QDateTime &now,
                        const UserDefaults &defaults = UserDefaults::standard());
// Stores the entry at `now`, dropping entries that have expired.
void rememberToolsUnsupported(const QString &baseURL, const QString &modelID, const QDateTime &now,
                              UserDefaults &defaults = UserDefaults::standard());

} // namespace halvern::AIService
