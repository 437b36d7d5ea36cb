// A long day's use of one conversation in the real application: 300 replies with tables and code
// blocks, scrolled a view at a time from its end to its beginning and back, then switched away
// from and back to 20 times (each time scrolled a few views up and back), then scrolled end to
// end again. The app's live heap (what its allocator holds in
// use) is read through its probe after the first pass and after the last: a view that leaks
// what it made (a table's cells, a code block's lines) grows it with every pass. Prints FAILED
// when it grew by more than the target, or when a step did not happen.
//
// bench_soak [--replies 300] [--switches 20]
// (bench_soak --seed <home> <messages> <provider URL> is its own helper that fills a store.)

#include "AppPaths.h"
#include "RealWindow.h"

#include "AppBenchProcess.h"
#include "ChatBenchStore.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace halvern;
using namespace halvern::test;

namespace {

// Growth of the live heap from the first pass to the last that counts as flat.
constexpr double kGrowthTargetMB = 8;
const QString kOtherChat = QStringLiteral("Earlier chat 29");

int option(const QStringList &args, const QString &name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
}

double liveHeapMB(const RunningApp &app)
{
    return app.probeRequest("heap").trimmed().toDouble() / (1024.0 * 1024.0);
}

class Soak {
public:
    Soak(XDesktop &desktop, RunningApp &app) : m_desktop(desktop), m_app(app) {}

    bool click(const QString &text)
    {
        const auto row = m_app.waitFor([&] { return m_app.findText(text, QStringLiteral("mainWindow")); }, 20000);
        if (!row)
            return false;
        m_desktop.click(row->centre());
        return true;
    }
    // The conversation opened; then, when `endToEnd`, scrolled a view at a time up to its first
    // question and down to its end again, else a few views up and back.
    QString passThrough(bool endToEnd)
    {
        if (!click(bench::chatBenchTitle) || !m_app.waitForName(QStringLiteral("composerField"), {}, 20000))
            return QStringLiteral("the conversation did not open");
        const int views = endToEnd ? 100000 : 12;
        for (const int direction : {-1, 1}) {
            int step = 0;
            for (; step < views; ++step) {
                const QByteArray moved = m_app.probeRequest("scrollby messageList " + QByteArray::number(direction * 600));
                if (moved.startsWith("at "))
                    break;
                if (!moved.startsWith("ok"))
                    return QStringLiteral("the message list cannot be scrolled");
                // A frame between steps, as a wheel's scroll draws one: its views are made.
                QTest::qWait(16);
            }
            if (endToEnd && direction < 0 && !m_app.waitFor([&] { return m_app.findText(QStringLiteral("Question 0:")); }, 5000))
                return QStringLiteral("the conversation's beginning never showed");
            m_steps += step;
        }
        return {};
    }
    int m_steps = 0;
    QString switchAwayAndBack()
    {
        if (!click(kOtherChat))
            return QStringLiteral("the other conversation is not listed");
        // Its top shows its first question, and no question past its fourth message.
        const QRegularExpression later(QStringLiteral("Question ([4-9]|[0-9]{2,}):"));
        const auto shown = m_app.waitFor([&]() -> std::optional<ProbeItem> {
            m_app.probeRequest("scrollby messageList -1000000");
            std::optional<ProbeItem> first;
            for (const ProbeItem &item : m_app.items()) {
                if (later.match(item.text).hasMatch())
                    return std::nullopt;
                if (item.text.contains(QLatin1String("Question 0:")))
                    first = item;
            }
            return first;
        });
        if (!shown)
            return QStringLiteral("the other conversation did not open");
        return passThrough(false);
    }

private:
    XDesktop &m_desktop;
    RunningApp &m_app;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (const auto code = bench::rerunInPrivateKeyring(args, "bench_soak"))
        return *code;
    qputenv("HALVERN_BENCH_RICH_REPLIES", "1");
    if (const auto code = bench::seedIfAsked(args))
        return *code;
    XDesktop desktop;
    if (const QString failure = desktop.start(1440, 900); !failure.isEmpty()) {
        std::fprintf(stderr, "bench_soak: SKIPPED: %s\n", qPrintable(failure));
        return 0;
    }
    const int replies = option(args, QStringLiteral("--replies"), 300);
    const int switches = option(args, QStringLiteral("--switches"), 20);
    QTemporaryDir home;
    QTemporaryDir probes;
    if (!bench::fillStore(home.path(), 2 * replies, QStringLiteral("http://127.0.0.1:9/v1"))) {
        std::printf("soak: FAILED (the store could not be filled)\n");
        return 1;
    }
    RunningApp running;
    QStringList environment = privateHome(home.path());
    const QString started = running.start(applicationPath(), desktop.display(), environment,
                                          probes.filePath(QStringLiteral("soak-probe")));
    if (!started.isEmpty() || !running.waitForName(QStringLiteral("newChatButton"), {}, 30000)) {
        std::printf("soak: FAILED (the app did not start: %s)\n", qPrintable(started));
        return 1;
    }
    Soak soak(desktop, running);
    if (const QString failure = soak.passThrough(true); !failure.isEmpty()) {
        std::printf("soak: FAILED (%s)\n", qPrintable(failure));
        return 1;
    }
    QTest::qWait(3000); // the memory release after a burst of work runs two seconds after it
    const double first = liveHeapMB(running);
    const double firstRSS = bench::residentMegabytes(running.processId());
    for (int i = 0; i < switches; ++i) {
        if (const QString failure = soak.switchAwayAndBack(); !failure.isEmpty()) {
            std::printf("soak: FAILED (switch %d: %s)\n", i + 1, qPrintable(failure));
            return 1;
        }
    }
    if (const QString failure = soak.passThrough(true); !failure.isEmpty()) {
        std::printf("soak: FAILED (the last pass: %s)\n", qPrintable(failure));
        return 1;
    }
    QTest::qWait(3000);
    const double last = liveHeapMB(running);
    const double lastRSS = bench::residentMegabytes(running.processId());
    const bool flat = last - first <= kGrowthTargetMB;
    std::printf("soak, %d replies with tables and code, %d switches away and back, %d views scrolled: live heap "
                "%.1f MB after the first pass, %.1f MB after the last (grew %.1f MB, target <= %.0f) %s; RSS %.0f -> %.0f MB\n",
                replies, switches, soak.m_steps, first, last, last - first, kGrowthTargetMB, flat ? "ok" : "FAILED", firstRSS, lastRSS);
    running.stop();
    return flat ? 0 : 1;
}
