/*
 * Converts attachments to and from JSON, and reads the text of file attachments for a model.
 * Decoding goes through the json helpers and throws on the first bad value, while extraction
 * answers with no value when something does not fit. Extraction resolves the location to a local
 * file, picks the PDF or the UTF-8 reader by extension and MIME type, and passes the result
 * through the length cut.
 */
#include "model/values/ChatAttachment.h"

#include "model/media/MediaFolder.h"
#include "model/pdf/PdfText.h"
#include "model/values/DecodingError.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

namespace halvern {

namespace {

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QString> pdfText(const QString &path)
{
    const auto pageTexts = pdfPageTexts(path);
    if (!pageTexts)
        return std::nullopt;
    QStringList pages;
    // Poppler gives blank text (line breaks at most) for a page without text; such pages are
    // left out.
    for (const QString &text : *pageTexts)
        if (!text.trimmed().isEmpty())
            pages << text;
    // Blank pages were skipped, so this is empty only when no page had text; the caller then gets
    // no value instead of an empty text.
    const QString joined = pages.join(QLatin1Char('\n'));
    if (joined.isEmpty())
        return std::nullopt;
    return joined;
}

std::optional<QString> utf8File(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before an error, so without this check a partly read file
    // would pass as the whole one.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    // Stateless makes a character cut off at the end of the data count as an error instead of
    // being held back for a next call. The conversion runs when the result is assigned to the
    // QString, so hasError is meaningful only after that line.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

nlohmann::json ChatAttachment::toJson() const
{
    nlohmann::ordered_json object;
    object["id"] = json::toStd(uuidText(id));
    object["kind"] = json::toStd(kind);
    object["name"] = json::toStd(name);
    object["location"] = json::toStd(location);
    object["mimeType"] = json::toStd(mimeType);
    // nlohmann::json sorts its keys, so the order built above is lost here; encodeList builds its
    // own ordered objects for that reason instead of calling this method.
    return nlohmann::json(object);
}

ChatAttachment ChatAttachment::fromJson(const nlohmann::json &value, const QString &where)
{
    const auto &object = json::requireObject(value, where);
    ChatAttachment attachment;
    const QString idText = json::requireString(object, "id", where);
    attachment.id = QUuid::fromString(idText);
    // QUuid also reads the 38-character form in braces; the length check admits only the
    // 36-character form that uuidText writes. Letter case does not matter.
    if (attachment.id.isNull() || idText.size() != 36)
        throw DecodingError(QStringLiteral("Invalid UUID string \"%1\" at %2").arg(idText, where));
    attachment.kind = json::requireString(object, "kind", where);
    attachment.name = json::requireString(object, "name", where);
    attachment.location = json::requireString(object, "location", where);
    attachment.mimeType = json::requireString(object, "mimeType", where);
    return attachment;
}

QByteArray ChatAttachment::encodeList(const QList<ChatAttachment> &attachments)
{
    // Keys in the order written above, elements in attachment order.
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto &a : attachments) {
        nlohmann::ordered_json object;
        object["id"] = json::toStd(uuidText(a.id));
        object["kind"] = json::toStd(a.kind);
        object["name"] = json::toStd(a.name);
        object["location"] = json::toStd(a.location);
        object["mimeType"] = json::toStd(a.mimeType);
        array.push_back(std::move(object));
    }
    return json::dump(array);
}

QList<ChatAttachment> ChatAttachment::decodeList(const QByteArray &data)
{
    const nlohmann::json root = json::parse(data);
    const auto &array = json::requireArray(root);
    QList<ChatAttachment> out;
    out.reserve(qsizetype(array.size()));
    for (size_t i = 0; i < array.size(); ++i)
        out << fromJson(array[i], QStringLiteral("[%1]").arg(i));
    return out;
}

const QStringList &ChatAttachment::textExtensions()
{
    // Lower case and without dots, because extractedText looks up the lower-cased suffix with an
    // exact comparison.
    static const QStringList extensions{"txt", "md", "json", "csv", "log", "xml", "yaml", "yml",
                                        "html", "htm", "swift", "py", "js", "ts", "css"};
    return extensions;
}

QString ChatAttachment::cutForModel(const QString &text)
{
    // Each boundary ends one cluster, and position() counts UTF-16 units, which is what left()
    // expects. The cut is noted at cluster 20000 but applied only when cluster 20001 turns up, so
    // a text of exactly 20000 clusters is returned unchanged, and a much longer one is not scanned
    // to its end.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int clusters = 0;
    qsizetype cut = -1;
    while (finder.toNextBoundary() != -1) {
        ++clusters;
        if (clusters == textCharacterLimit)
            cut = finder.position();
        if (clusters > textCharacterLimit)
            return text.left(cut) + QStringLiteral("\n…[truncated: only the first %1 characters are included]")
                                        .arg(textCharacterLimit);
    }
    return text;
}

std::optional<QString> ChatAttachment::extractedText() const
{
    if (kind != QLatin1String("file"))
        return std::nullopt;
    const auto url = resolveMediaURL(location);
    if (!url || !url->isLocalFile())
        return std::nullopt;
    const QString path = url->toLocalFile();
    const QString extension = QFileInfo(path).suffix().toLower();
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    // Tested before the text branch, so a .pdf file goes to the PDF reader even if its MIME type
    // starts with "text/".
    if (extension == QLatin1String("pdf")) {
        auto text = pdfText(path);
        if (!text)
            return std::nullopt;
        return cutForModel(*text);
    }
    // Either sign is enough: notes.conf with the type text/plain is read, and so is notes.md with
    // any other type.
    if (textExtensions().contains(extension) || mimeType.startsWith(QLatin1String("text/"))) {
        auto text = utf8File(path);
        if (!text)
            return std::nullopt;
        return cutForModel(*text);
    }
    return std::nullopt;
}

size_t qHash(const ChatAttachment &a, size_t seed)
{
    // Covers the same five fields as the defaulted ==, so equal attachments get equal hashes.
    return qHashMulti(seed, a.id, a.kind, a.name, a.location, a.mimeType);
}

} // namespace halvern
