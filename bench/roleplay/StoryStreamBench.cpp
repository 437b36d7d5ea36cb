// Streaming one reply into a story: 10,000 delta lines parsed and applied to a story that holds
// 2,000 committed messages and to one that holds 20. What a delta costs must not grow with the
// story, so the two are within 1.5x of each other, both under 50 µs per line.

#include "account/AccountSession.h"
#include "model/account/AccountStore.h"
#include "platform/async/Time.h"
#include "platform/defaults/UserDefaults.h"
#include "roleplay/RoleplayStreamEvent.h"
#include "roleplay/store/RoleplayStore.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

namespace {

using namespace halvern;

// Sets both the length of the stream and the divisor of the per-line figures, so those figures
// stay averages per line when it changes.
constexpr int deltaLines = 10000;
constexpr double limitMicroseconds = 50.0;
constexpr double allowedRatio = 1.5;

// Wall time per line, by the number of committed messages, for the verdict after the run.
std::map<int64_t, double> &microsecondsPerLine()
{
    // Shared by applyDeltas, which writes it, and main, which reads it once the runs are over. The
    // library may call a benchmark several times while it settles the iteration count; each call
    // overwrites its key, so the last one stands.
    static std::map<int64_t, double> results;
    return results;
}

QStringList deltaStream()
{
    // These go into the JSON text unescaped, so a piece must already be valid inside a JSON
    // string. "and\\n" puts a backslash and an n on the line, which JSON reads as a newline.
    static const char *pieces[] = {"The ", "lantern ", "sways ", "as ", "Ann ", "laughs, ", "「好的」", "and\\n"};
    QStringList lines;
    lines.reserve(deltaLines);
    for (int i = 0; i < deltaLines; ++i)
        lines << QStringLiteral(R"(data: {"type":"delta","participantId":"p_ann","content":"%1"})")
                     .arg(QString::fromUtf8(pieces[i % 8]));
    return lines;
}

QList<RoleplayMessage> committed(int count)
{
    QList<RoleplayMessage> messages;
    for (int i = 0; i < count; ++i)
        messages.append(RoleplayMessage(JSONObject{{"id", "msg-" + std::to_string(i)},
                                                   {"role", i % 2 ? "assistant" : "user"},
                                                   {"content", std::string(400, 'x')},
                                                   {"characterName", "Ann"},
                                                   {"participantId", "p_ann"},
                                                   {"createdAt", 1767225600 + i},
                                                   {"alternatives", {"one", "two"}}}));
    return messages;
}

// Members are built in declaration order and destroyed in reverse. Each one takes those above it
// by reference or path, so reordering them would hand a constructor something not yet built.
struct World {
    QTemporaryDir home;
    UserDefaults defaults{home.filePath("defaults.json")};
    AccountStore account{defaults};
    AccountSession session{account};
    ManualTime time;
    RoleplayStore store{session, time, time};
};

void applyDeltas(benchmark::State &state)
{
    World world;
    RoleplayStory *story = world.store.story(QStringLiteral("story-1"));
    JSONObject player = {{"id", "user"}, {"isUser", true}};
    JSONObject ann = {{"id", "p_ann"}, {"name", "Ann"}};
    JSONObject config = {{"participants", JSONObject::array({player, ann})}};
    story->setSession(RoleplaySession(JSONObject{{"id", "story-1"}, {"roleplayConfig", config}}));
    story->setMessages(committed(int(state.range(0))));
    // Built before the loop, so formatting the lines stays out of the measured time.
    const QStringList lines = deltaStream();
    QElapsedTimer timer;
    qint64 elapsedNs = 0;
    for (auto _ : state) {
        timer.start();
        // Each iteration sets the pending messages anew and starts the participant that the deltas
        // name. Both calls fall inside the timed span, spread over 10,000 lines.
        story->setPending({RoleplayMessage(JSONObject{{"id", "local-1"}, {"role", "user"}, {"content", "Hi"}})});
        story->applyStreamEvent(RoleplayStreamEvent{RoleplayStreamEvents::ParticipantStart{"p_ann", "Ann"}}, true);
        for (const QString &line : lines)
            if (const auto event = RoleplayStreamEvent::parse(line))
                story->applyStreamEvent(*event, true);
        benchmark::DoNotOptimize(story->pending().last().raw);
        elapsedNs += timer.nsecsElapsed();
    }
    // Nanoseconds to microseconds, then divided by all lines applied: 3 iterations taking 600 ms
    // in total give 600,000 µs / 30,000 = 20 µs per line.
    microsecondsPerLine()[state.range(0)] = double(elapsedNs) / 1000.0 / (double(deltaLines) * double(state.iterations()));
    // Seconds per line (shown with its SI prefix, "u" for µs).
    state.counters["per_line"] = benchmark::Counter(double(deltaLines) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The two sizes are also the keys main looks up with at(), which throws on a missing key, so
// change them together.
BENCHMARK(applyDeltas)->Arg(2000)->Arg(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto &results = microsecondsPerLine();
    if (results.size() < 2)
        return 0; // filtered runs give no verdict
    const double large = results.at(2000), small = results.at(20);
    // Larger over smaller, so the ratio is at least 1 whichever story was slower: 30 and 18 µs
    // give 1.67, over target although both are under 50.
    const double ratio = std::max(large, small) / std::min(large, small);
    const bool ok = large < limitMicroseconds && small < limitMicroseconds && ratio <= allowedRatio;
    std::printf("roleplay deltas: %.2f us/line with 2,000 messages, %.2f us/line with 20 (ratio %.2f): %s\n", large,
                small, ratio, ok ? "within target" : "OVER TARGET");
    // The exit status carries the verdict, so a calling script can tell a missed target without
    // reading the output.
    return ok ? 0 : 1;
}
