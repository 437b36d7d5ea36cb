// Code panel: the per-turn file list of one reply that changed 1,000 source files of 200 lines
// each (a few lines edited in each), read from its real journal as the panel's reload does.
// Target: under 500 ms. The baseline in the same run reads and hashes the same 2,000 files
// whole, the file work no loader can avoid; the ratio shows what the comparison adds.

#include "agent/codetools/FileChangeStore.h"
#include "chat/codepanel/CodePanelLoader.h"
#include "model/folders/AppFolders.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace halvern;

namespace {

constexpr int kFiles = 1000;
constexpr int kLines = 200;

QByteArray sourceFile(int file, bool edited)
{
    QByteArray out;
    for (int line = 0; line < kLines; ++line) {
        // Five lines of every file differ between before and after.
        const bool changed = edited && line % 40 == 7;
        out += "    value_" + QByteArray::number(file) + "_" + QByteArray::number(line)
            + (changed ? " = compute(next, other);  // edited\n" : " = compute(previous, other);\n");
    }
    return out;
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

struct Journal {
    QTemporaryDir project;
    QUuid reply = QUuid::createUuid();
    QStringList allFiles;

    Journal()
    {
        const QString folder = appSupportDirectory() + QStringLiteral("/FileSnapshots/")
            + reply.toString(QUuid::WithoutBraces).toUpper();
        QDir().mkpath(folder);
        std::vector<FileChangeStore::Entry> entries;
        for (int i = 0; i < kFiles; ++i) {
            FileChangeStore::Entry entry;
            entry.path = project.filePath(QStringLiteral("src/module%1/file%2.c").arg(i / 50).arg(i));
            QDir().mkpath(QFileInfo(entry.path).absolutePath());
            const QByteArray after = sourceFile(i, true);
            write(entry.path, after);
            entry.blob = QStringLiteral("%1.orig").arg(i);
            write(folder + QLatin1Char('/') + *entry.blob, sourceFile(i, false));
            entry.postHash = FileChangeStore::sha256Hex(after);
            entries.push_back(entry);
            allFiles << entry.path << folder + QLatin1Char('/') + *entry.blob;
        }
        write(folder + QStringLiteral("/index.json"), FileChangeStore::encodeIndex(entries));
    }
};

Journal &journal()
{
    static Journal instance;
    return instance;
}

void BM_CodePanelTurns(benchmark::State &state)
{
    Journal &j = journal();
    const QList<CodePanelLoader::Request> requests{{j.reply, QStringLiteral("Rename the values"), QDateTime::currentDateTimeUtc()}};
    for (auto _ : state) {
        const auto turns = CodePanelLoader::turns(requests, j.project.path());
        if (turns.size() != 1 || turns.first().files.size() != kFiles || turns.first().files.first().added != 5)
            state.SkipWithError("unexpected turns");
        benchmark::DoNotOptimize(turns);
    }
    state.counters["files"] = kFiles;
}

void BM_ReadAndHashBaseline(benchmark::State &state)
{
    Journal &j = journal();
    for (auto _ : state) {
        qint64 bytes = 0;
        for (const QString &path : std::as_const(j.allFiles)) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                state.SkipWithError("cannot read");
            const QByteArray data = file.readAll();
            bytes += data.size();
            benchmark::DoNotOptimize(QCryptographicHash::hash(data, QCryptographicHash::Sha256));
        }
        benchmark::DoNotOptimize(bytes);
    }
}

} // namespace

BENCHMARK(BM_ReadAndHashBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodePanelTurns)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QTemporaryDir home;
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.path().toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    journal(); // built once, outside the timings
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
