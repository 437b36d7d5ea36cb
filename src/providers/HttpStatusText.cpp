/*
 * Gives a short English text for an HTTP status number, going from the most specific answer to the
 * least: the code's own phrase, then the name of its class, then the bare number. The result is
 * therefore never empty, whatever integer comes in. The texts are fixed and do not pass through
 * localization.
 */
#include "providers/HttpStatusText.h"

#include <QHash>

namespace halvern {

QString httpStatusText(int status)
{
    // Built on the first call and constant afterwards. It stores plain pointers, which is sound
    // because string literals live as long as the program.
    static const QHash<int, const char *> phrases = {
        {100, "Continue"}, {101, "Switching Protocols"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"},
        {203, "Non-Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"},
        {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
        {304, "Not Modified"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"},
        {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"},
        {405, "Method Not Allowed"}, {406, "Not Acceptable"}, {407, "Proxy Authentication Required"},
        {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"},
        {412, "Precondition Failed"}, {413, "Content Too Large"}, {414, "URI Too Long"},
        {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"}, {417, "Expectation Failed"},
        {421, "Misdirected Request"}, {422, "Unprocessable Content"}, {425, "Too Early"}, {426, "Upgrade Required"},
        {428, "Precondition Required"}, {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
        {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"}, {507, "Insufficient Storage"}, {511, "Network Authentication Required"},
    };
    if (const auto it = phrases.constFind(status); it != phrases.constEnd())
        return QString::fromLatin1(*it);
    // Integer division leaves the class digit: 418 is not in the table, gives 4 and reads "Client
    // Error". Numbers outside 100 to 599 reach the default, so 700 becomes "HTTP 700".
    switch (status / 100) {
    case 1: return QStringLiteral("Informational");
    case 2: return QStringLiteral("Success");
    case 3: return QStringLiteral("Redirection");
    case 4: return QStringLiteral("Client Error");
    case 5: return QStringLiteral("Server Error");
    default: return QStringLiteral("HTTP %1").arg(status);
    }
}

} // namespace halvern
