/*
 * Re-executes the benchmark's own binary in two ways, each ended by a check at the top of its
 * main. One rerun goes inside a private D-Bus session, marked by an environment variable. The
 * other is the seeding helper that fillStore starts and seedIfAsked answers; it inherits that
 * marker, so it stays in the session already open.
 */
#include "AppBenchProcess.h"

#include "AppPaths.h"
#include "ChatBenchStore.h"
#include "RealWindow.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>

namespace halvern::bench {

std::optional<int> rerunInPrivateKeyring(const QStringList &args, const char *name)
{
    if (qEnvironmentVariableIsSet("HALVERN_BENCH_KEYRING"))
        return std::nullopt;
    // Set before the start, because the inner run inherits it; without it that run would start yet
    // another session, and so on.
    qputenv("HALVERN_BENCH_KEYRING", "1");
    QProcess inner;
    inner.setProcessChannelMode(QProcess::ForwardedChannels);
    inner.start(QStringLiteral("dbus-run-session"), QStringList{QStringLiteral("--"), halvern::test::withKeyringPath()} + args);
    if (!inner.waitForStarted(10000)) {
        std::fprintf(stderr, "%s: dbus-run-session is not installed\n", name);
        return 0;
    }
    inner.waitForFinished(-1);
    return inner.exitCode();
}

std::optional<int> seedIfAsked(const QStringList &args)
{
    // The program, "--seed", the home, the message count and the URL. The home is not read here:
    // fillStore has already put it into the environment.
    if (args.size() != 5 || args.at(1) != u"--seed")
        return std::nullopt;
    // Under the application's names, so the store and settings land where the app reads them.
    QCoreApplication::setOrganizationName(QStringLiteral("Osterby"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("osterby.app"));
    QCoreApplication::setApplicationName(QStringLiteral("HalvernAI"));
    return seedChatStore(args.at(3).toInt(), args.at(4));
}

bool fillStore(const QString &home, int messages, const QString &providerURL)
{
    QProcess seeder;
    seeder.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Splits at the first '=' only, so "A=b=c" gives A the value "b=c".
    for (const QString &pair : halvern::test::privateHome(home))
        environment.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    seeder.setProcessEnvironment(environment);
    seeder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--seed"), home, QString::number(messages), providerURL});
    // A helper still running after two minutes counts as failed, and the QProcess destructor kills
    // it.
    return seeder.waitForFinished(120000) && seeder.exitStatus() == QProcess::NormalExit && seeder.exitCode() == 0;
}

double residentMegabytes(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

} // namespace halvern::bench
