#include "roleplay/cards/RoleplayCardImport.h"

#include <QHash>
#include <QStringDecoder>

#include <cstdint>

namespace halvern::RoleplayCardImport {

namespace {

quint32 bigEndian32(const QByteArray &bytes, quint64 at)
{
    const auto byte = [&](quint64 i) { return quint32(quint8(bytes[qsizetype(at + i)])); };
    return (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
}

// The chunk type as ASCII; a type with any other byte matches nothing.
QByteArray chunkType(const QByteArray &bytes, quint64 at)
{
    const QByteArray type = bytes.mid(qsizetype(at), 4);
    for (char c : type)
        if (quint8(c) > 0x7F)
            return QByteArray();
    return type;
}

std::optional<QString> strictUTF8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The keyword and text of a tEXt or iTXt chunk. Nothing for a chunk to ignore; a text of
// nothing when the keyword's entry must go (an iTXt text that is no UTF-8).
struct ChunkText {
    QString keyword;
    std::optional<QString> text;
};

std::optional<ChunkText> readTextChunk(QByteArrayView data, bool international)
{
    const qsizetype keywordEnd = data.indexOf('\0');
    if (keywordEnd < 0)
        return std::nullopt;
    const QString keyword = QString::fromLatin1(data.first(keywordEnd));
    if (keyword != QLatin1String("chara") && keyword != QLatin1String("ccv3"))
        return std::nullopt;
    if (!international)
        return ChunkText{ keyword, QString::fromLatin1(data.sliced(keywordEnd + 1)) };

    // Keyword, 0, compression flag, compression method, language tag, 0, translated keyword, 0, text.
    if (data.size() < keywordEnd + 3)
        return std::nullopt;
    if (data[keywordEnd + 1] != '\0')
        return std::nullopt; // compressed text is not read
    qsizetype textStart = keywordEnd + 3;
    for (int field = 0; field < 2; ++field) {
        const qsizetype end = data.indexOf('\0', textStart);
        if (end < 0)
            break; // an unterminated field: the text starts where it starts
        textStart = end + 1;
    }
    const QByteArrayView text = textStart < data.size() ? data.sliced(textStart) : QByteArrayView();
    return ChunkText{ keyword, strictUTF8(text) };
}

bool isBase64Alphabet(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/'
        || u == '=';
}

} // namespace

std::optional<QByteArray> pngCardText(const QByteArray &png)
{
    // Every bound is computed in 64 bits from the file's size, and nothing is allocated from a
    // length field: a chunk that claims 4 GiB in a 100-byte file simply ends the walk.
    const quint64 size = quint64(png.size());
    if (size < 16)
        return std::nullopt;
    QHash<QString, QString> texts;
    quint64 offset = 8;
    while (size - offset >= 8) {
        const quint64 length = bigEndian32(png, offset);
        const QByteArray type = chunkType(png, offset + 4);
        const quint64 dataStart = offset + 8;
        if (length + 4 > size - dataStart)
            break;
        const bool plain = type == "tEXt";
        if (plain || type == "iTXt") {
            const QByteArrayView data(png.constData() + dataStart, qsizetype(length));
            if (const std::optional<ChunkText> chunk = readTextChunk(data, !plain)) {
                if (chunk->text)
                    texts.insert(chunk->keyword, *chunk->text);
                else
                    texts.remove(chunk->keyword);
            }
        }
        if (type == "IEND")
            break;
        offset = dataStart + length + 4;
        if (offset >= size)
            break;
    }

    // No fallback from a bad "ccv3" text to a good "chara" one: the newer layout decides.
    const auto found = texts.contains(QStringLiteral("ccv3")) ? texts.constFind(QStringLiteral("ccv3"))
                                                                : texts.constFind(QStringLiteral("chara"));
    if (found == texts.cend())
        return std::nullopt;
    const QString text = found->trimmed();
    for (QChar c : text)
        if (!isBase64Alphabet(c))
            return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

} // namespace halvern::RoleplayCardImport
