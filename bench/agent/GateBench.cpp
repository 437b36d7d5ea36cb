// The permission gate on the main thread: how long AgentRunner::dispatchToolCall holds the thread
// before it puts a shell call to the user (or refuses it in plan mode), for commands a model may
// send: hostile ones of 1 to 4 KB that make the classification's expressions backtrack, a long
// ordinary one, and "git status" as the baseline timed in the same run. The call returns when the
// gate has asked, so the time of the call is the block. Each figure is the longest of its runs,
// printed beside its targets: every block under 50 ms, and under one frame (16 ms).
//
// bench_gate [--runs N]

#include "RunnerFixture.h"

#include "agent/shell/ShellTool.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

using namespace halvern;
using namespace halvern::test;

namespace {

constexpr double kLimitMs = 50;
constexpr double kFrameMs = 16;

QString repeatedTo(const QString &piece, int bytes)
{
    return piece.repeated(bytes / int(piece.size()) + 1).left(bytes);
}

struct Case {
    QString name;
    QString command;
    bool cautious; // the gate must ask with the dangerous-command prompt (or refuse in plan mode)
};

struct Outcome {
    double longestMs = 0;
    bool answered = true; // every run ended as the case expects
};

// One call through the runner's gate, answered "reject" as soon as it is asked.
Outcome measure(const Case &c, AgentPermissionMode mode, int runs)
{
    Outcome outcome;
    for (int run = 0; run < runs; ++run) {
        RunnerChat chat;
        chat.configuration.mode = mode;
        chat.configuration.workspace = QStringLiteral("/tmp/project");
        chat.permissions.replies = {PermissionReply::reject};
        auto runner = chat.makeRunner({std::make_shared<ShellTool>(QStringLiteral("/bin/sh"))});
        const nlohmann::json input = {{"command", c.command.toStdString()}};
        const ToolCallPart call{QStringLiteral("c1"), QStringLiteral("shell"), QString::fromStdString(input.dump())};

        QElapsedTimer timer;
        timer.start();
        auto task = runner->dispatchToolCall(call, CancelToken());
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        const std::optional<ToolResultPart> result = await(task);
        outcome.longestMs = std::max(outcome.longestMs, ms);

        if (mode == AgentPermissionMode::plan) {
            // Plan mode refuses all but read-only commands without asking.
            outcome.answered = outcome.answered && chat.permissions.asked.isEmpty()
                && (c.cautious ? result && result->outcome == ToolResultPart::Outcome::denied : true);
        } else {
            const bool dangerousPrompt = chat.permissions.asked.size() == 1
                && chat.permissions.asked.first().titleKey == QLatin1String("agent.permission.dangerous.title");
            outcome.answered = outcome.answered && (!c.cautious || dangerousPrompt) && result
                && result->outcome == ToolResultPart::Outcome::denied;
        }
    }
    return outcome;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int runs = 5;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--runs")
            runs = std::max(1, args[i + 1].toInt());
    }

    QList<Case> cases;
    cases.append({QStringLiteral("git status (baseline)"), QStringLiteral("git status"), false});
    for (int kb = 1; kb <= 4; ++kb)
        cases.append({QStringLiteral("\"git push \" x %1 KB").arg(kb), repeatedTo(QStringLiteral("git push "), kb * 1024), true});
    for (const char *piece : {"git reset ", "rm ", "curl | ", "dd "})
        cases.append({QStringLiteral("\"%1\" x 4 KB").arg(QLatin1String(piece)), repeatedTo(QLatin1String(piece), 4096), true});
    cases.append({QStringLiteral("echo of 4 KB of words"),
                  QStringLiteral("echo ") + repeatedTo(QStringLiteral("the quick brown fox "), 4096), false});

    // The expressions are compiled on the first call of a run: once per process, whatever the
    // command, so it is paid before timing.
    measure(cases.first(), AgentPermissionMode::manual, 1);

    std::printf("bench_gate: longest main-thread block of %d runs per command (targets: < %.0f ms, < %.0f ms)\n", runs,
                kLimitMs, kFrameMs);
    bool failed = false;
    for (const AgentPermissionMode mode : {AgentPermissionMode::manual, AgentPermissionMode::plan}) {
        std::printf("\nmode %s:\n", qPrintable(rawValue(mode)));
        double baseline = 0;
        for (const Case &c : cases) {
            const Outcome outcome = measure(c, mode, runs);
            if (baseline == 0)
                baseline = std::max(outcome.longestMs, 1e-3);
            QString verdict;
            if (!outcome.answered)
                verdict = QStringLiteral("FAILED (the gate did not give the cautious answer)");
            else if (outcome.longestMs >= kLimitMs)
                verdict = QStringLiteral("FAILED (over %1 ms)").arg(kLimitMs);
            else if (outcome.longestMs >= kFrameMs)
                verdict = QStringLiteral("FAILED (over the %1 ms target)").arg(kFrameMs);
            failed = failed || !verdict.isEmpty();
            std::printf("  %-28s %9.3f ms  (%7.1fx baseline; target < %.0f ms, < %.0f ms) %s\n", qPrintable(c.name),
                        outcome.longestMs, outcome.longestMs / baseline, kLimitMs, kFrameMs, qPrintable(verdict));
        }
    }
    return failed ? 1 : 0;
}
