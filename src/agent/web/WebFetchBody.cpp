#include "agent/web/HtmlToText.h"
#include "agent/web/WebFetchTool.h"

#include "platform/net/HttpClient.h"

#include <QTextBoundaryFinder>

#include <unicode/ucnv.h>

#include <memory>

namespace halvern {

namespace {

// The bytes in the named character set, or nothing when ICU does not know the name or the
// bytes are not valid in it.
std::optional<QString> decodeStrictly(const QByteArray &data, const QString &charset)
{
    const QByteArray name = charset.toLatin1();
    // A name with odd characters is no character-set name; ICU would only look it up in vain.
    const bool plain = !name.isEmpty() && name.size() <= 64
        && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
                   || c == '.' || c == ':' || c == '+';
           });
    if (!plain)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(name.constData(), &status), ucnv_close);
    if (U_FAILURE(status) || !converter)
        return std::nullopt;
    // Invalid bytes fail the whole decoding instead of being replaced, as a strict decoder does.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    QString text;
    text.resize(qsizetype(data.size()) * 2 + 16);
    int32_t length = ucnv_toUChars(converter.get(), reinterpret_cast<UChar *>(text.data()), int32_t(text.size()),
                                   data.constData(), int32_t(data.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // The first pass measured the text; convert again into a buffer of that size.
        status = U_ZERO_ERROR;
        ucnv_reset(converter.get());
        text.resize(length + 1);
        length = ucnv_toUChars(converter.get(), reinterpret_cast<UChar *>(text.data()), int32_t(text.size()),
                               data.constData(), int32_t(data.size()), &status);
    }
    if (U_FAILURE(status))
        return std::nullopt;
    text.truncate(length);
    return text;
}

} // namespace

QCoro::Task<QByteArray> WebFetchTool::readLimitedBody(HttpStream &stream, qint64 limit)
{
    QByteArray data;
    while (const std::optional<QByteArray> chunk = co_await stream.nextChunk()) {
        data.append(*chunk);
        // Checked as the bytes arrive, so an endless body stops here whatever its head said.
        if (data.size() > limit) {
            stream.close();
            throw AgentToolError(QStringLiteral("Response is larger than 5 MB."));
        }
    }
    co_return data;
}

QString WebFetchTool::decodeBody(const QByteArray &data, const QString &charset)
{
    if (!charset.isEmpty()) {
        if (std::optional<QString> text = decodeStrictly(data, charset))
            return *text;
    }
    return QString::fromUtf8(data);
}

QString WebFetchTool::charsetOf(const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0 || parameter.left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray value = parameter.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return QString::fromLatin1(value);
    }
    return {};
}

QString WebFetchTool::renderFetchedText(const QByteArray &data, const QString &charset, const QString &contentType,
                                        const QString &format, int maxLength)
{
    QString text = decodeBody(data, charset);
    const bool isHtml = contentType.contains(QLatin1String("html"))
        || text.left(htmlSniffLength).toLower().contains(QLatin1String("<html"));
    if (isHtml && format != QLatin1String("html"))
        text = htmlToText(text);
    // Only a text of more UTF-16 units than the cap can have more characters than the cap.
    if (text.size() <= maxLength)
        return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (graphemes.toNextBoundary() >= 0) {
        if (++count == maxLength) {
            const qsizetype end = graphemes.position();
            if (end < text.size())
                return text.left(end) + truncationMarker;
            break;
        }
    }
    return text;
}

} // namespace halvern
