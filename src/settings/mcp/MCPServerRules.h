#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// The text rules of the MCP server editor: what it accepts and how it turns the typed lines into
// arguments and keychain dictionaries, and those back into lines. Pure functions.
namespace halvern::mcprules {

// True for an http or https address (scheme in any case) with a host, after trimming.
bool isValidServerURL(const QString &text);

// The lines of `text` split at every line break (LF, CR, CRLF, VT, FF, NEL, LS, PS), empty ones
// dropped.
QStringList splitLines(const QString &text);

// `text` without horizontal white space (tab and the Unicode spaces) at either end; line breaks
// stay.
QString trimSpacesAndTabs(const QString &text);

// "key<separator>value" lines as a map: key and value trimmed of spaces and tabs, the first
// separator splits, lines without one or with an empty key are dropped, a later key wins.
QHash<QString, QString> parseKeyValueLines(const QString &text, QChar separator);

// A map as lines sorted by key: "key=value" for the environment, "key: value" for headers.
QString environmentLines(const QHash<QString, QString> &map);
QString headerLines(const QHash<QString, QString> &map);

// One argument per non-blank line, trimmed of spaces and tabs; spaces inside a line stay.
QStringList argumentLines(const QString &text);

// Save is possible: a name, and a valid address (http) or a command (stdio).
bool canSaveServer(const QString &name, bool isHttp, const QString &command, const QString &url);

} // namespace halvern::mcprules
