// Usage: media_decode_probe <file>. Checks the file as downloads and saves are checked, in a
// process of its own so that its peak memory is the check's, and prints
// "<extension, or - for no media> <milliseconds> <peak resident kilobytes>" (the process's own
// high-water mark: getrusage would count the test's memory that the fork copied).

#include "media/MediaDecoding.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace {

long peakResidentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    QElapsedTimer timer;
    timer.start();
    const std::optional<halvern::DecodedMedia> decoded = halvern::decodeMediaFile(QString::fromLocal8Bit(argv[1]));
    const qint64 elapsed = timer.elapsed();
    std::printf("%s %lld %ld\n", decoded ? qPrintable(decoded->extension) : "-", static_cast<long long>(elapsed),
                peakResidentKilobytes());
    return 0;
}
