// Code panel: the per-turn file list of one reply that changed 1,000 source files of 200 lines
// each (a few lines edited in each), read from its real journal as the panel's reload does.
// Target: under 500 ms. The baseline in the same run reads and hashes the same 2,000 files
// whole, the file work no loader can avoid; the ratio shows what the comparison adds.
// The panel: that reply's turn opened in the panel's model from the first load to its rows
// (target under 500 ms); its reload key over 2,000 messages while one reply streams (target
// under 1 ms per update); the diff sheet of a 20,000-line file up to its first rows (target
// under 300 ms).

#include "ThousandFileTurn.h"
#include "agent/codetools/FileChangeStore.h"
#include "chat/codepanel/CodePanelLoader.h"
#include "chat/codepanel/FileDiffSheetModel.h"
#include "chat/codepanel/MacCodePanel.h"
#include "chat/codepanel/PanelReloadKey.h"
#include "model/records/MessageRecord.h"
#include "model/folders/AppFolders.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace halvern;
using namespace halvern::bench;

namespace {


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

// Runs the event loop until `done` holds.
template<typename Done>
void spinUntil(Done done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

void BM_PanelShowsNewestTurn(benchmark::State &state)
{
    Journal &j = journal();
    MessageRecord user(QUuid::createUuid(), MessageRole::user, QStringLiteral("Rename the values"),
                       QDateTime::currentDateTimeUtc(), false, nullptr);
    MessageRecord reply(j.reply, MessageRole::assistant, QStringLiteral("Renamed."), QDateTime::currentDateTimeUtc(),
                        false, nullptr);
    for (auto _ : state) {
        MacCodePanel panel;
        panel.setMessages({&user, &reply});
        spinUntil([&] { return panel.hasLoaded(); });
        // What the view reads to draw the open turn's rows: its header and one row per file.
        const CodePanelRows *rows = panel.rows();
        if (rows->rowCount() != 1 + kFiles
            || !rows->index(0).data(CodePanelRows::RowRole).toMap().value("expanded").toBool())
            state.SkipWithError("unexpected rows");
        benchmark::DoNotOptimize(rows->index(kFiles).data(CodePanelRows::RowRole));
    }
    state.counters["files"] = kFiles;
}

// The reload key of a 2,000-message conversation, recomputed after each streamed update of the
// newest reply.
void BM_ReloadKeyPerStreamedUpdate(benchmark::State &state)
{
    std::vector<std::unique_ptr<MessageRecord>> records;
    QList<MessageRecord *> messages;
    const QString paragraph = QString(QStringLiteral("Some words of an earlier answer, with code and prose. ")).repeated(20);
    for (int i = 0; i < 2000; ++i) {
        records.push_back(std::make_unique<MessageRecord>(QUuid::createUuid(), i % 2 ? MessageRole::assistant : MessageRole::user,
                                                          paragraph, QDateTime::currentDateTimeUtc(), false, nullptr));
        if (i % 2)
            records.back()->setPartsData(QByteArray(4000, 'p'));
        messages.append(records.back().get());
    }
    PanelReloadKey key;
    key.compute(QStringLiteral("/home/user/project"), messages);
    MessageRecord *streaming = messages.last();
    QString text = streaming->content();
    for (auto _ : state) {
        text += QStringLiteral("token ");
        streaming->setContent(text);
        benchmark::DoNotOptimize(key.compute(QStringLiteral("/home/user/project"), messages));
    }
    state.counters["messages"] = 2000;
}

// The diff sheet of a 20,000-line file with an edit every 100 lines, from opening to its rows.
void BM_SheetOfLargeFile(benchmark::State &state)
{
    static QTemporaryDir project;
    static const QUuid reply = QUuid::createUuid();
    static const QString path = project.filePath(QStringLiteral("big.c"));
    static bool written = false;
    if (!written) {
        QByteArray before;
        QByteArray after;
        for (int line = 0; line < 20000; ++line) {
            const QByteArray text = "    total += values[" + QByteArray::number(line) + "] * weight;\n";
            before += text;
            after += line % 100 == 50 ? "    total += adjusted(" + QByteArray::number(line) + ");\n" : text;
        }
        const QString folder = appSupportDirectory() + QStringLiteral("/FileSnapshots/")
            + reply.toString(QUuid::WithoutBraces).toUpper();
        QDir().mkpath(folder);
        write(folder + QStringLiteral("/big.orig"), before);
        write(path, after);
        FileChangeStore::Entry entry{path, QStringLiteral("big.orig"), FileChangeStore::sha256Hex(after), std::nullopt};
        write(folder + QStringLiteral("/index.json"), FileChangeStore::encodeIndex({entry}));
        written = true;
    }
    for (auto _ : state) {
        FileDiffSheetModel sheet;
        sheet.setMessageIDText(reply.toString());
        sheet.setPath(path);
        spinUntil([&] { return sheet.state() != QLatin1String("loading"); });
        if (sheet.rowCount() < 1000 || sheet.data(sheet.index(0), FileDiffSheetModel::KindRole).toString().isEmpty())
            state.SkipWithError("unexpected rows");
    }
    state.counters["lines"] = 20000;
}

} // namespace

BENCHMARK(BM_PanelShowsNewestTurn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReloadKeyPerStreamedUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SheetOfLargeFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndHashBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodePanelTurns)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QTemporaryDir home;
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    journal(); // built once, outside the timings
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
