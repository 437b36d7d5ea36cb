#pragma once

#include "Await.h"
#include "platform/errors/LocalizedError.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <unistd.h>

namespace halvern::test {

// A temporary project folder with helpers to lay out files, folders and links.
class Project {
public:
    Project() { QVERIFY(m_dir.isValid()); }
    // QDir cannot remove a tree deeper than PATH_MAX (some tests build one); rm walks it
    // folder by folder, so no test leaves its project behind.
    ~Project()
    {
        if (!m_dir.remove())
            QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--"), m_dir.path()});
    }
    Project(const Project &) = delete;
    Project &operator=(const Project &) = delete;
    QString root() const { return QFileInfo(m_dir.path()).canonicalFilePath(); }
    QString path(const QString &relative) const { return root() + QLatin1Char('/') + relative; }

    void write(const QString &relative, const QByteArray &bytes) const
    {
        const QString full = path(relative);
        QDir().mkpath(QFileInfo(full).path());
        QFile file(full);
        QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(full));
        file.write(bytes);
    }
    QByteArray read(const QString &relative) const
    {
        QFile file(path(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    void mkdir(const QString &relative) const { QDir().mkpath(path(relative)); }
    void link(const QString &target, const QString &relative) const
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QVERIFY(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path(relative)).constData()) == 0);
    }
    bool exists(const QString &relative) const { return QFileInfo::exists(path(relative)) || QFileInfo(path(relative)).isSymLink(); }

private:
    QTemporaryDir m_dir;
};

// The description of what `body` throws, or "<no error>".
inline QString errorText(const std::function<void()> &body)
{
    try {
        body();
    } catch (const LocalizedError &error) {
        return error.localizedDescription();
    } catch (const std::exception &error) {
        return QString::fromLocal8Bit(error.what());
    }
    return QStringLiteral("<no error>");
}

} // namespace halvern::test
