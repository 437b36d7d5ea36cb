#pragma once

#include <QDir>
#include <QFile>
#include <QString>

namespace halvern::test {

// Writes `text` (as given, bytes unchanged) to root/relative, creating folders on the way.
inline bool writeFile(const QString &root, const QString &relative, const QByteArray &bytes)
{
    const QString path = root + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

// A skill folder root/folder with a SKILL.md naming `name` and describing it.
inline QString writeSkill(const QString &root, const QString &folder, const QString &name,
                          const QString &description, const QString &body = QStringLiteral("Do the thing."))
{
    QString text = QStringLiteral("---\n");
    if (!name.isEmpty())
        text += QStringLiteral("name: ") + name + QLatin1Char('\n');
    text += QStringLiteral("description: ") + description + QStringLiteral("\n---\n") + body + QLatin1Char('\n');
    writeFile(root, folder + QStringLiteral("/SKILL.md"), text.toUtf8());
    return root + QLatin1Char('/') + folder;
}

} // namespace halvern::test
