// Start-up of the real application with a large history: the time from starting the process
// to the first frame that shows the chat list's rows, and the resident memory at that frame,
// with 1,000 conversations of 10 and of 50 messages. Two starts are told apart: the first launch
// of a store the application never opened (its seeding and migration passes run) and a relaunch
// of that store. Each run takes a fresh copy of the filled store and starts, in turn, a bare Qt
// Quick window, the least window of Qt Quick Controls, that window holding as many plain items
// as the application's first screen, the application's first launch and its relaunch, offscreen
// with the software renderer; figures are medians over the runs. The stores
// are made through the store's own code in a private HOME (this program runs itself with --fill).
// Targets, against the least Controls window: relaunch <= 1.5x and <= 100 MB; first launch
// <= 2x and <= 120 MB (with 50 messages a conversation).

#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "model/spaces/DataSpaceStore.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "platform/defaults/UserDefaults.h"

#include "../chat/ChatBenchStore.h"
#include "../chat/EnglishSentences.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace halvern;

namespace {

constexpr int conversationCount = 1'000;
// The items of the application's main window at its first frame with this store (322, of which
// 228 visible, counted over its content item's tree: HALVERN_FIRST_FRAME_REPORT=census).
constexpr int firstScreenItems = 322;

QString paragraph(QRandomGenerator &random, int sentences)
{
    const QStringList &pieces = bench::englishSentences();
    QString text;
    for (int s = 0; s < sentences; ++s)
        text += pieces[random.bounded(int(pieces.size()))] + (s + 1 < sentences ? QStringLiteral(" ") : QString());
    return text;
}

// In the private HOME this process was started with: the local space's store, through the
// application's own launch code, filled with the conversations; the welcome gate skipped.
int fill(int messagesPerConversation)
{
    UserDefaults::standard().setBool(QStringLiteral("welcome.skipped"), true);
    DataSpaceStore &spaces = DataSpaceStore::shared();
    auto context = spaces.container()->mainContext();
    QRandomGenerator random(11);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int c = 0; c < conversationCount; ++c) {
        const QDateTime start = now.addSecs(-qint64(c) * 5400 - 600);
        auto *conversation = context->insert(std::make_unique<ConversationRecord>(
            QUuid::createUuid(), QStringLiteral("Conversation %1").arg(c + 1), std::nullopt,
            QStringLiteral("gpt-4o"), QStringLiteral("medium"), QString(), start, start));
        for (int m = 0; m < messagesPerConversation; ++m) {
            const bool reply = m % 2;
            context->insert(std::make_unique<MessageRecord>(
                QUuid::createUuid(), reply ? MessageRole::assistant : MessageRole::user,
                paragraph(random, reply ? 4 + random.bounded(12) : 1 + random.bounded(3)), start.addSecs(m * 20), false,
                conversation));
        }
        conversation->setUpdatedAt(start.addSecs(messagesPerConversation * 20));
    }
    if (!context->save()) {
        std::fprintf(stderr, "the store could not be saved\n");
        return 1;
    }
    UserDefaults::standard().setBool(QStringLiteral("welcome.skipped"), true);
    // Left as the application leaves its store when it quits: written into the file, no log.
    // A first launch otherwise reads the whole history back through an 80 MB log, which no
    // store the application wrote and closed ever has.
    spaces.emptyLogs();
    return 0;
}

QProcessEnvironment privateEnvironment(const QString &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    environment.insert(QStringLiteral("HALVERN_FIRST_FRAME_REPORT"), QStringLiteral("quit"));
    return environment;
}

struct Start {
    double ms = -1;
    double rssMb = -1;
};

// The app binary measured: HALVERN_BENCH_APP names another (an earlier build, for before and after).
QString appProgram()
{
    return qEnvironmentVariable("HALVERN_BENCH_APP", QStringLiteral(HALVERN_APP));
}

// Starts `program` and waits for its first-frame line; the process quits by itself after it.
Start timeStart(const QString &program, const QProcessEnvironment &environment, const QStringList &arguments = {})
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardOutputFile(QProcess::nullDevice());
    // The line comes on standard error: waiting for the (silent) standard output would only
    // wake every 100 ms and round every figure up to the next tenth of a second.
    process.setReadChannel(QProcess::StandardError);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    Start start;
    QByteArray errors;
    while (clock.elapsed() < 60'000 && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        errors += process.readAllStandardError();
        const qsizetype at = errors.indexOf("halvern-first-frame rss_kb=");
        if (at >= 0 && errors.indexOf('\n', at) > at) {
            start.ms = double(clock.nsecsElapsed()) / 1e6;
            start.rssMb = errors.mid(at + 27, errors.indexOf('\n', at) - at - 27).toDouble() / 1024.0;
            break;
        }
    }
    if (!process.waitForFinished(10'000)) {
        process.kill();
        process.waitForFinished();
    }
    if (start.ms < 0)
        std::fprintf(stderr, "%s gave no first frame:\n%s\n", qPrintable(program), errors.constData());
    return start;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 3 && arguments[1] == QLatin1String("--fill"))
        return fill(arguments[2].toInt());
    int runs = 5;
    for (int i = 1; i + 1 < arguments.size(); ++i)
        if (arguments[i] == QLatin1String("--runs"))
            runs = std::max(1, arguments[i + 1].toInt());

    int status = 0;
    for (int perConversation : {10, 50}) {
        QTemporaryDir filled;
        QProcess filler;
        filler.setProcessEnvironment(privateEnvironment(filled.path()));
        filler.setProcessChannelMode(QProcess::ForwardedChannels);
        filler.start(app.applicationFilePath(), {QStringLiteral("--fill"), QString::number(perConversation)});
        if (!filler.waitForFinished(600'000) || filler.exitCode() != 0) {
            std::fprintf(stderr, "FAILED: filling the store failed\n");
            return 1;
        }
        // A store of its own for each first launch: the one launched once is no longer new.
        auto freshHome = [&filled]() -> std::unique_ptr<QTemporaryDir> {
            auto home = std::make_unique<QTemporaryDir>();
            if (!halvern::bench::copyFolder(filled.path(), home->path()))
                return nullptr;
            return home;
        };
        const QProcessEnvironment scratch = privateEnvironment(filled.path());
        // The least window of Qt Quick Controls, for reference: what any window of them costs
        // over the bare one before it shows anything of the application.
        const QStringList controls{QStringLiteral("--controls")};
        // The second reference: what the first screen's number of items costs by itself.
        const QStringList controlsWithItems{QStringLiteral("--controls"), QStringLiteral("--items"),
                                            QString::number(firstScreenItems)};
        // One start of each first, unmeasured, so all read their libraries from the page cache.
        {
            const auto warm = freshHome();
            if (!warm) {
                std::fprintf(stderr, "FAILED: the filled store could not be copied\n");
                return 1;
            }
            timeStart(QStringLiteral(HALVERN_BARE_WINDOW), scratch);
            timeStart(QStringLiteral(HALVERN_BARE_WINDOW), scratch, controls);
            timeStart(QStringLiteral(HALVERN_BARE_WINDOW), scratch, controlsWithItems);
            timeStart(appProgram(), privateEnvironment(warm->path()));
        }
        std::vector<double> bare, controlsWindow, itemsWindow, itemsMemory, first, firstMemory, again, againMemory;
        double bareMemory = 0;
        double controlsMemory = 0;
        for (int run = 0; run < runs; ++run) {
            const auto home = freshHome();
            if (!home) {
                std::fprintf(stderr, "FAILED: the filled store could not be copied\n");
                return 1;
            }
            const QProcessEnvironment environment = privateEnvironment(home->path());
            const Start b = timeStart(QStringLiteral(HALVERN_BARE_WINDOW), scratch);
            const Start c = timeStart(QStringLiteral(HALVERN_BARE_WINDOW), scratch, controls);
            const Start n = timeStart(QStringLiteral(HALVERN_BARE_WINDOW), scratch, controlsWithItems);
            const Start f = timeStart(appProgram(), environment);
            const Start a = timeStart(appProgram(), environment);
            if (b.ms < 0 || c.ms < 0 || n.ms < 0 || f.ms < 0 || a.ms < 0) {
                std::printf("startup %d x %d: FAILED (a start gave no first frame)\n", conversationCount, perConversation);
                return 1;
            }
            bare.push_back(b.ms);
            controlsWindow.push_back(c.ms);
            itemsWindow.push_back(n.ms);
            itemsMemory.push_back(n.rssMb);
            first.push_back(f.ms);
            firstMemory.push_back(f.rssMb);
            again.push_back(a.ms);
            againMemory.push_back(a.rssMb);
            bareMemory = b.rssMb;
            controlsMemory = c.rssMb;
        }
        const double reference = median(controlsWindow);
        const bool large = perConversation == 50;
        const double relaunchRatio = median(again) / reference;
        const double firstRatio = median(first) / reference;
        const bool relaunchMet = relaunchRatio <= 1.5 && (!large || median(againMemory) <= 100.0);
        const bool firstMet = firstRatio <= 2.0 && (!large || median(firstMemory) <= 120.0);
        std::printf("startup %d x %d: bare window %.0f ms (%.1f MB), least Controls window %.0f ms (%.1f MB) [%d runs, medians]\n",
                    conversationCount, perConversation, median(bare), bareMemory, reference, controlsMemory, runs);
        std::printf("startup %d x %d: least Controls window with %d plain items, as many as the first screen, %.0f ms "
                    "(%.1f MB); relaunch %.2f x it, first launch %.2f x it\n",
                    conversationCount, perConversation, firstScreenItems, median(itemsWindow), median(itemsMemory),
                    median(again) / median(itemsWindow), median(first) / median(itemsWindow));
        std::printf("startup %d x %d: relaunch %.0f ms, %.2f x the Controls window (target <= 1.5), %.2f x bare; "
                    "RSS %.1f MB%s %s\n",
                    conversationCount, perConversation, median(again), relaunchRatio, median(again) / median(bare),
                    median(againMemory), large ? " (target <= 100)" : "", relaunchMet ? "ok" : "MISSED");
        std::printf("startup %d x %d: first launch %.0f ms, %.2f x the Controls window (target <= 2), %.2f x bare; "
                    "RSS %.1f MB%s %s\n",
                    conversationCount, perConversation, median(first), firstRatio, median(first) / median(bare),
                    median(firstMemory), large ? " (target <= 120)" : "", firstMet ? "ok" : "MISSED");
        std::fflush(stdout);
        if (!relaunchMet || !firstMet)
            status = 1;
    }
    return status;
}
