/*
 * Turns the text of a media reference into something usable: a "data:" URL is decoded to bytes in
 * place, while a service path or web address becomes a QUrl. Both functions report unusable input
 * as an empty optional.
 */
#include "roleplay/RoleplayMedia.h"

#include "model/account/AccountService.h"

namespace halvern {

std::optional<QByteArray> dataFromDataURL(const QString &text)
{
    if (!text.startsWith(QLatin1String("data:")))
        return std::nullopt;
    // Only the first comma separates header and payload, so "data:text/plain,a,b" keeps "a,b" as
    // its payload.
    const qsizetype comma = text.indexOf(u',');
    if (comma < 0)
        return std::nullopt;
    const QString header = text.left(comma);
    const QString payload = text.mid(comma + 1);
    if (header.contains(QLatin1String(";base64"))) {
        // The decoder below aborts on any foreign character, so line breaks and spaces must be
        // dropped first. Wrong padding still fails.
        QByteArray alphabet;
        for (const QChar c : payload)
            if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+'
                || c == u'/' || c == u'=')
                alphabet.append(char(c.unicode()));
        const auto decoded = QByteArray::fromBase64Encoding(alphabet, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        return decoded.decoded;
    }
    // Percent escapes must be complete; a stray "%" is a failed decode, not a literal.
    const QByteArray encoded = payload.toUtf8();
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%')
            continue;
        // Both hex digits must lie inside the text: "%41" decodes to "A", while a final "%4" fails
        // the size test.
        if (i + 2 >= encoded.size() || !isxdigit(uchar(encoded[i + 1])) || !isxdigit(uchar(encoded[i + 2])))
            return std::nullopt;
    }
    return QByteArray::fromPercentEncoding(encoded);
}

namespace RoleplayAPI {

std::optional<QUrl> mediaURL(const QString &reference)
{
    const QString text = reference.trimmed();
    if (text.startsWith(u'/')) {
        const QUrl base = AccountService::serviceBaseURL();
        const QUrl url = base.resolved(QUrl(text));
        // The result stays relative when the base address has no scheme, and such a URL cannot be
        // fetched.
        if (!url.isValid() || url.isRelative())
            return std::nullopt;
        return url;
    }
    if (text.startsWith(QLatin1String("https://")) || text.startsWith(QLatin1String("http://"))) {
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            return std::nullopt;
        return url;
    }
    return std::nullopt;
}

} // namespace RoleplayAPI
} // namespace halvern
