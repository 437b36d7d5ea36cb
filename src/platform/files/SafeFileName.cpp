#include "platform/files/SafeFileName.h"

#include "platform/text/Graphemes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace halvern {

namespace {

// An extension longer than this is taken as part of the name when shortening.
constexpr int maxKeptExtensionBytes = 32;

QString generatedName()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The name split at its last dot; the extension is empty when there is none.
std::pair<QString, QString> splitExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {name, QString()};
    return {name.left(dot), name.mid(dot + 1)};
}

int utf8Bytes(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Whole user-perceived characters within `bytes`; a first character that alone is longer (a
// letter with hundreds of accents, a run of jamo) is cut between code points instead of dropped,
// so a non-empty text never shortens to nothing.
QString withinUtf8Bytes(const QString &text, qsizetype bytes)
{
    const QString whole = graphemesWithinUtf8Bytes(text, bytes);
    if (!whole.isEmpty() || text.isEmpty())
        return whole;
    QString cut;
    qsizetype used = 0;
    for (const char32_t c : QStringView(text).toUcs4()) {
        used += utf8Bytes(c);
        if (used > bytes)
            break;
        cut += QString::fromUcs4(&c, 1);
    }
    return cut;
}

QString shortened(const QString &name)
{
    if (name.toUtf8().size() <= maxFileNameBytes)
        return name;
    const auto [stem, extension] = splitExtension(name);
    const int extensionBytes = int(extension.toUtf8().size());
    if (extension.isEmpty() || extensionBytes > maxKeptExtensionBytes)
        return withinUtf8Bytes(name, maxFileNameBytes);
    return withinUtf8Bytes(stem, maxFileNameBytes - extensionBytes - 1) + QLatin1Char('.') + extension;
}

// Control characters, '/' and format characters go: the invisible bidirectional controls would
// let "x\u202Egnp.exe" show as "xexe.png".
bool isDropped(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format || c == U'/';
}

} // namespace

bool moveWithoutReplacing(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a hard link fails just the same on an existing name.
    if (::link(source.constData(), target.constData()) != 0)
        return false;
    ::unlink(source.constData());
    return true;
}

QString cleanFileName(const QString &name, const QString &fallbackExtension)
{
    QString cleaned;
    cleaned.reserve(name.size());
    for (const char32_t c : QStringView(name).toUcs4()) {
        if (!isDropped(c))
            cleaned += QString::fromUcs4(&c, 1);
    }
    qsizetype dots = 0;
    while (dots < cleaned.size() && cleaned.at(dots) == QLatin1Char('.'))
        ++dots;
    cleaned.remove(0, dots);
    if (cleaned.isEmpty())
        cleaned = generatedName();
    if (splitExtension(cleaned).second.isEmpty() && !fallbackExtension.isEmpty())
        cleaned += QLatin1Char('.') + fallbackExtension;
    return shortened(cleaned);
}

QString numberedFileName(const QString &fileName, int n)
{
    auto [stem, extension] = splitExtension(fileName);
    if (extension.toUtf8().size() > maxKeptExtensionBytes) {
        stem = fileName;
        extension.clear();
    }
    const QString suffix = QStringLiteral(" (%1)").arg(n) + (extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
    const int room = maxFileNameBytes - int(suffix.toUtf8().size());
    return withinUtf8Bytes(stem, std::max(room, 1)) + suffix;
}

std::optional<QString> placeWithoutReplacing(const QString &sourcePath, const QString &folder, const QString &fileName)
{
    const QDir dir(folder);
    // Enough tries for any folder a person keeps; past them the folder is taken as hostile.
    for (int n = 1; n <= 10000; ++n) {
        const QString target = dir.filePath(n == 1 ? fileName : numberedFileName(fileName, n));
        if (moveWithoutReplacing(sourcePath, target))
            return target;
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace halvern
