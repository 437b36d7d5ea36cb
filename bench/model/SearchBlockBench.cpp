// How long the main thread is kept from its events while the user searches the sidebar, on the
// real store code over a store of 100,000 messages of mixed text (SearchStore.h):
//  - a 2-letter and a 1-letter needle typed while a 200 KB reply streams into the store (one
//    update per 16 ms tick, a save once a second, as an agent run writes a reply);
//  - the first 2-letter search after 5,000 messages were stored in one save (an import);
//  - the same with messages of 100 KB.
// Keystrokes go through the window's pause of 200 ms; the search runs as the window runs it
// (searchConversationsInBackground). The figure is the longest stretch the main thread was kept
// from its events (the widest gap of a 1 ms beat), from the first keystroke until the results
// are in; beside it,
// the same measure over the stream alone before typing, and what the search took off the main
// thread. Each search's results are checked against a plain scan of what the user sees (the
// stored messages as the search began, and the reply's unsaved text); a mismatch, or a reply
// that was not unsaved when the search began, prints FAILED. Target: every block under 16 ms;
// FAILED at 50 ms or more, and the run exits non-zero.
//
// bench_model_search_block

#include "SearchStore.h"

#include "model/search/MessageSearch.h"
#include "platform/async/CancelToken.h"
#include "platform/async/TaskHandle.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace halvern;
using namespace halvern::bench;

namespace {

constexpr int tickMs = 16;
constexpr int saveIntervalMs = 1000;
constexpr int debounceMs = 200;
constexpr int keystrokeMs = 150;
constexpr int replyBytes = 200 * 1024;
constexpr double targetMs = 16;
constexpr double failMs = 50;

QElapsedTimer &benchClock()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}

double nowMs()
{
    return double(benchClock().nsecsElapsed()) / 1e6;
}

// The longest stretch the main thread was kept from its events: a timer beats every
// millisecond, and the widest gap between two beats, less the beat, is the longest block
// (whatever ran in it: a save, a search's start, its results).
class BlockWatch : public QObject {
public:
    BlockWatch()
    {
        m_beat.setTimerType(Qt::PreciseTimer);
        m_beat.setInterval(beatMs);
        connect(&m_beat, &QTimer::timeout, this, [this] {
            const double now = nowMs();
            if (m_lastBeat >= 0)
                m_longest = std::max(m_longest, now - m_lastBeat - beatMs);
            m_lastBeat = now;
        });
    }
    void start()
    {
        m_longest = 0;
        m_lastBeat = -1;
        m_beat.start();
    }
    double stop()
    {
        m_beat.stop();
        // The stretch still running when the measure ends counts too.
        if (m_lastBeat >= 0)
            m_longest = std::max(m_longest, nowMs() - m_lastBeat - beatMs);
        return std::max(m_longest, 0.0);
    }

private:
    static constexpr int beatMs = 1;
    QTimer m_beat;
    double m_lastBeat = -1;
    double m_longest = 0;
};

// The sidebar's search as the window runs it: each keystroke restarts the pause and cancels a
// search still reading; the last one's results end the measure.
class TypedSearch : public QObject {
public:
    TypedSearch(ModelContext &context, std::function<void()> beginning) : m_context(context), m_beginning(std::move(beginning))
    {
        m_debounce.setSingleShot(true);
        m_debounce.setInterval(debounceMs);
        connect(&m_debounce, &QTimer::timeout, this, [this] { run(); });
    }
    void type(const QString &text)
    {
        m_text = text;
        m_run.cancel();
        m_debounce.start();
    }
    bool done() const { return m_done; }
    const QSet<QUuid> &results() const { return m_results; }
    double searchMs() const { return m_endedAt - m_startedAt; }

private:
    void run()
    {
        m_beginning();
        m_startedAt = nowMs();
        m_run = launchDetached(
            [this, text = m_text](CancelToken cancel) -> QCoro::Task<> {
                QCoro::Task<QSet<QUuid>> search = searchConversationsInBackground(text, m_context, cancel);
                QSet<QUuid> found = co_await search;
                if (cancel.isCancelled())
                    co_return;
                m_endedAt = nowMs();
                m_results = std::move(found);
                m_done = true;
            },
            QStringLiteral("benchmark search"));
    }

    ModelContext &m_context;
    std::function<void()> m_beginning;
    QTimer m_debounce;
    TaskHandle m_run;
    QString m_text;
    QSet<QUuid> m_results;
    bool m_done = false;
    double m_startedAt = 0;
    double m_endedAt = 0;
};

void runUntil(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

struct Outcome {
    double blockMs = 0;
    double baselineMs = -1; // the stream alone, before typing; none for the others
    double searchMs = 0;
    QString failure;
};

bool report(const char *what, const Outcome &outcome)
{
    if (!outcome.failure.isEmpty()) {
        std::printf("%-58s FAILED: %s\n", what, qPrintable(outcome.failure));
        return false;
    }
    const bool failed = outcome.blockMs >= failMs;
    std::printf("%-58s longest main-thread block %6.2f ms (target < %.0f, fails at %.0f) %s  search %6.1f ms off the main thread",
                what, outcome.blockMs, targetMs, failMs, failed ? "FAILED" : outcome.blockMs < targetMs ? "ok    " : "over  ",
                outcome.searchMs);
    if (outcome.baselineMs >= 0)
        std::printf("  stream alone %6.2f ms", outcome.baselineMs);
    std::printf("\n");
    std::fflush(stdout);
    return !failed;
}

// A reply of `replyBytes` streams into a new conversation; when it holds half its text the
// keystrokes of `typed` come, one per `keystrokeMs`.
Outcome searchWhileStreaming(const SearchStore &store, ModelContainer &container, const QStringList &typed)
{
    Outcome outcome;
    auto context = container.mainContext();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto *conversation = context->insert(std::make_unique<ConversationRecord>(
        QUuid::createUuid(), QStringLiteral("Streaming"), std::nullopt, QStringLiteral("gpt-4o"), QStringLiteral("medium"), QString(), now, now));
    context->insert(std::make_unique<MessageRecord>(QUuid::createUuid(), MessageRole::user, QStringLiteral("Write me a long answer."), now,
                                                    false, conversation));
    auto *reply = context->insert(std::make_unique<MessageRecord>(QUuid::createUuid(), MessageRole::assistant, QString(), now, false,
                                                                  conversation));
    if (!context->save())
        return {0, -1, 0, QStringLiteral("the conversation could not be saved")};
    const QString text = QString::fromStdString(replyMarkdown(replyBytes));
    const int perTick = int(text.size()) / (3000 / tickMs) + 1;

    BlockWatch watch;
    QString replyAtSearch;
    bool replyWasUnsaved = false;
    TypedSearch search(*context, [&] {
        replyAtSearch = reply->content();
        replyWasUnsaved = reply->hasUnsavedChanges();
    });
    qsizetype sent = 0;
    double lastSave = nowMs();
    int keystrokes = 0;
    double lastKeystroke = 0;
    bool saveFailed = false;
    QTimer tick;
    tick.setInterval(tickMs);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // The save first, so that the reply has unsaved text between any two ticks.
        if (nowMs() - lastSave >= saveIntervalMs) {
            lastSave = nowMs();
            saveFailed = saveFailed || !context->save();
        }
        if (sent < text.size()) {
            sent = std::min(text.size(), sent + perTick);
            reply->setContent(text.left(sent));
        }
        if (sent >= text.size() / 2 && keystrokes < typed.size() && nowMs() - lastKeystroke >= keystrokeMs) {
            if (keystrokes == 0) {
                outcome.baselineMs = watch.stop();
                watch.start();
            }
            lastKeystroke = nowMs();
            search.type(typed[keystrokes++]);
        }
    });
    watch.start();
    tick.start();
    double blockMs = -1;
    runUntil([&] {
        if (search.done() && blockMs < 0)
            blockMs = watch.stop();
        return search.done() && sent >= text.size();
    });
    tick.stop();
    if (!context->save() || saveFailed)
        return {0, -1, 0, QStringLiteral("the reply could not be saved")};
    const auto reader = container.makeContext();
    const MessageRecord *stored = reader->find<MessageRecord>(reply->id());
    if (!stored || stored->content() != text)
        return {0, -1, 0, QStringLiteral("the stored reply is not the streamed text")};
    if (!replyWasUnsaved || replyAtSearch.size() < text.size() / 2)
        return {0, -1, 0, QStringLiteral("the search did not begin while the reply was unsaved")};
    QSet<QUuid> expected = plainScan(store.path, typed.last(), {reply->id()});
    const QByteArray hay = replyAtSearch.toUtf8();
    if (foldedContains(std::string_view(hay.constData(), size_t(hay.size())), foldText(typed.last().trimmed())))
        expected.insert(conversation->id());
    if (search.results() != expected)
        return {0, -1, 0, QStringLiteral("%1 conversations found, the plain scan found %2").arg(search.results().size()).arg(expected.size())};
    outcome.blockMs = blockMs;
    outcome.searchMs = search.searchMs();
    return outcome;
}

// `count` messages of about `bytes` each, a few holding "jq", stored in one save; then "jq" is
// typed.
Outcome searchAfterBulkSave(const SearchStore &store, ModelContainer &container, int count, int bytes, double &saveMs)
{
    auto context = container.mainContext();
    const QList<ConversationRecord *> conversations = context->fetch<ConversationRecord>();
    const QString markdown = QString::fromStdString(replyMarkdown(size_t(std::max(bytes * 2, 64 * 1024))));
    QRandomGenerator random(7);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        QString text = bytes > 0 ? markdown.mid(random.bounded(int(markdown.size()) - bytes), bytes)
                                 : message(random, i % 2, markdown);
        if (i % 997 == 3)
            text += QStringLiteral(" jq");
        context->insert(std::make_unique<MessageRecord>(QUuid::createUuid(), i % 2 ? MessageRole::assistant : MessageRole::user, text,
                                                        now.addMSecs(i), false, conversations[i % conversations.size()]));
    }
    const double before = nowMs();
    if (!context->save())
        return {0, -1, 0, QStringLiteral("the messages could not be saved")};
    saveMs = nowMs() - before;

    BlockWatch watch;
    TypedSearch search(*context, [] {});
    watch.start();
    search.type(QStringLiteral("jq"));
    runUntil([&] { return search.done(); });
    Outcome outcome;
    outcome.blockMs = watch.stop();
    outcome.searchMs = search.searchMs();
    const QSet<QUuid> expected = plainScan(store.path, QStringLiteral("jq"));
    if (search.results() != expected)
        return {0, -1, 0, QStringLiteral("%1 conversations found, the plain scan found %2").arg(search.results().size()).arg(expected.size())};
    return outcome;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchClock();
    const SearchStore store;
    // As the application opens its store.
    auto container = ModelContainer::open(store.path, storeSchema(), StoreOptions{false, 64 * 1024 * 1024, 200, 3000});
    bool ok = true;
    ok = report("2 letters typed while a 200 KB reply streams (\"t\", \"th\")",
                searchWhileStreaming(store, *container, {QStringLiteral("t"), QStringLiteral("th")}))
         && ok;
    ok = report("1 letter typed while a 200 KB reply streams (\"e\")", searchWhileStreaming(store, *container, {QStringLiteral("e")})) && ok;
    double saveMs = 0;
    ok = report("first short search after 5,000 messages stored at once", searchAfterBulkSave(store, *container, 5000, 0, saveMs)) && ok;
    std::printf("    (their one save took %.0f ms)\n", saveMs);
    ok = report("the same with 5,000 messages of 100 KB", searchAfterBulkSave(store, *container, 5000, 100 * 1024, saveMs)) && ok;
    std::printf("    (their one save took %.0f ms)\n", saveMs);
    return ok ? 0 : 1;
}
