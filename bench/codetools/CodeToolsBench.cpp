// Glob and grep of the code tools over a generated tree of 50,000 files, timed against
// `grep -rn` (and `rg`, when installed) on the same tree in the same run.
//
// bench_codetools [--files N] [--runs N] [--keep DIR]

#include "agent/codetools/Search.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace halvern;

namespace {

// Shared by the in-process search, `grep` and `rg`, so it must keep matching the line generateTree
// plants, such as "needle_417_found". The `+` needs extended syntax, which is why `grep` is run
// with -E.
const char *const kPattern = "needle_[0-9]+_found";

// Folders of 100 files, 10 per parent folder; one file in 400 holds the needle (125 of 50,000),
// so every search walks the whole tree without reaching the 200-match stop.
int generateTree(const QString &root, int files)
{
    // The fixed seed makes the tree the same on every run with the same file count, so timings can
    // be compared between runs.
    QRandomGenerator random(7);
    static const char *const words[] = {"let", "value", "return", "function", "struct", "const", "if", "else",
                                        "for", "while", "index", "count", "name", "path", "result", "error"};
    int needles = 0;
    for (int i = 0; i < files; ++i) {
        // File 12345 lands in p12/q3: 12345 / 1000 is 12, and 123 % 10 is 3.
        const QString folder = QString("%1/p%2/q%3").arg(root).arg(i / 1000).arg((i / 100) % 10);
        // The first file of each hundred creates the folder that the next 99 rely on.
        if (i % 100 == 0)
            QDir().mkpath(folder);
        QByteArray text;
        const int lines = 20 + int(random.bounded(30));
        for (int line = 0; line < lines; ++line) {
            const int count = 3 + int(random.bounded(9));
            text += QByteArray(size_t(random.bounded(3)) * 4, ' ');
            for (int w = 0; w < count; ++w) {
                text += words[random.bounded(16)];
                text += w + 1 < count ? " " : ";\n";
            }
        }
        // Picks files 17, 417, 817 and so on. No entry in the word list can match the pattern, so
        // the planted files equal the matching lines.
        if (i % 400 == 17) {
            text += "    // needle_" + QByteArray::number(i) + "_found here\n";
            ++needles;
        }
        QFile file(QString("%1/f%2.txt").arg(folder).arg(i));
        file.open(QIODevice::WriteOnly);
        file.write(text);
    }
    return needles;
}

// Runs the body `runs` + 1 times, and results it stores by reference are those of the last run.
// `runs` must be at least 1, or the final index has no element; for an even number it gives the
// upper middle time, the third smallest of four.
double medianMs(int runs, const std::function<void()> &body)
{
    body(); // warm the page cache and the code
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        body();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Runs a command and returns its count of output lines (-1 when it could not run).
int runCommand(const QString &program, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LC_ALL", "C.UTF-8");
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // False when the program failed to start or ran past ten minutes. The exit code isn't looked
    // at, so a search that finds nothing returns 0, not -1.
    if (!process.waitForFinished(600000))
        return -1;
    return int(process.readAllStandardOutput().count('\n'));
}

// The rate is over the whole tree, not the matches: 50,000 files in 250 ms is 200,000 files/s.
void report(const char *name, double ms, int files, const QString &note = {})
{
    std::printf("%-30s %10.1f ms %12.0f files/s  %s\n", name, ms, files / (ms / 1000.0), qPrintable(note));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int files = 50000;
    int runs = 5;
    QString keep;
    const QStringList args = app.arguments();
    // Stops one short of the end so that a flag always has a value after it; a flag in last place
    // is ignored.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--files")
            files = args[i + 1].toInt();
        else if (args[i] == "--runs")
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == "--keep")
            keep = args[i + 1];
    }

    QTemporaryDir temporary;
    // A --keep folder outlives the run, while the temporary one is deleted when main returns.
    const QString root = keep.isEmpty() ? temporary.path() + "/tree" : keep;
    QElapsedTimer timer;
    timer.start();
    QDir().mkpath(root);
    const int needles = generateTree(root, files);
    std::printf("bench_codetools: %d files, %d needle lines, tree made in %.1f s, median of %d runs\n", files,
                needles, double(timer.elapsed()) / 1000.0, runs);

    size_t globCount = 0;
    // Of 50,000 files, 500 fit: 50 q3 folders, each with ten names ending in 7.
    const double globMs = medianMs(runs, [&] { globCount = CodeTools::collectGlobMatches(root, "**/q3/f*7.txt", root).size(); });
    QStringList grepLines;
    const auto expression = CodeTools::compileGrepPattern(kPattern, false);
    const double grepMs =
        medianMs(runs, [&] { grepLines = CodeTools::collectGrepMatches(root, *expression, std::nullopt, root); });

    QStringList singleLines;
    const double singleMs = medianMs(runs, [&] {
        singleLines = CodeTools::collectGrepMatches(root, *expression, std::nullopt, root, nullptr, 1);
    });

    int grepRn = 0;
    const double grepRnMs = medianMs(runs, [&] { grepRn = runCommand("grep", {"-rnE", kPattern, root}); });
    const QString rg = QStandardPaths::findExecutable("rg");
    int rgCount = 0;
    double rgMs = 0;
    // -uu stops `rg` skipping ignored and hidden files, and -j1 holds it to one thread, the
    // counterpart of the single-thread run above.
    if (!rg.isEmpty())
        rgMs = medianMs(runs, [&] { rgCount = runCommand(rg, {"-n", "-uu", "-j1", kPattern, root}); });
    int findCount = 0;
    // Only walks the folders and compares names, without reading file contents, so it shows the
    // cost of the walk alone.
    const double findMs = medianMs(runs, [&] { findCount = runCommand("find", {root, "-type", "f", "-name", "*.txt"}); });

    std::printf("\n");
    report("glob **/q3/f*7.txt (tools)", globMs, files, QString("%1 matches").arg(globCount));
    report("find -name '*.txt'", findMs, files, QString("%1 found").arg(findCount));
    report("grep (code tools)", grepMs, files, QString("%1 matches").arg(grepLines.size()));
    report("grep (code tools, 1 thread)", singleMs, files, QString("%1 matches").arg(singleLines.size()));
    report("grep -rnE", grepRnMs, files, QString("%1 matches").arg(grepRn));
    if (!rg.isEmpty())
        report("rg -n -uu -j1", rgMs, files, QString("%1 matches").arg(rgCount));
    else
        std::printf("%-30s (not installed)\n", "rg");

    // Uses the default run, not the single-thread one: 300 ms against 200 ms gives 1.50, within
    // the target.
    const double ratio = grepMs / grepRnMs;
    std::printf("\ngrep (code tools) / grep -rn = %.2f  (target: at most 2.00) %s\n", ratio,
                ratio <= 2.0 ? "OK" : "SLOWER THAN TARGET");
    // A `grep` that could not run leaves -1 here and so also prints the warning.
    if (grepLines.size() != needles || grepRn != needles)
        std::printf("warning: match counts differ from the %d planted needles\n", needles);
    // A missed target or differing counts change only the printed text, not the exit status.
    return 0;
}
