// Message search over a large store: 100,000 messages in 1,000 conversations, of ordinary chat
// lengths (user messages of a few sentences, replies of a few paragraphs), some with accented
// words and some in Chinese. Each query runs the real search on a reopened store: the SQL scan
// with the registered folding function, and the records of the matching messages.
// Target: under 50 ms per query, also for needles of one and two letters.

#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "model/records/StoreSchema.h"
#include "model/search/MessageSearch.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

using namespace halvern;

namespace {

constexpr int messageCount = 100'000;
constexpr int conversationCount = 1'000;

// A vocabulary of ordinary size: common English words first, then 6,000 made-up words, drawn
// with a Zipf-like skew (a few words everywhere, most words rare), as in real text.
const QStringList &words()
{
    static const QStringList list = [] {
        QStringList out = QStringLiteral(
            "the a of to and in is it that for on with as this be are was by at from or an have not but can will "
            "file function build error test value list model reply message store space folder change return "
            "result request server client thread memory window screen button query index table record data")
                              .split(u' ');
        static const char *const syllables[] = {"ka", "lo", "mi", "ter", "san", "vel", "dor", "pi", "qua", "ren",
                                                "tos", "ul", "bre", "chi", "fan", "gor", "hex", "jun", "lis", "mon"};
        QRandomGenerator random(7);
        while (out.size() < 6000) {
            QString word;
            for (int n = 1 + random.bounded(3); n >= 0; --n)
                word += QLatin1StringView(syllables[random.bounded(20)]);
            out << word;
        }
        return out;
    }();
    return list;
}

const QString &pickWord(QRandomGenerator &random)
{
    // Log-uniform rank: rank r is drawn with probability about 1/r.
    const double u = random.generateDouble();
    const int rank = int(std::pow(double(words().size()), u)) - 1;
    return words()[std::clamp(rank, 0, int(words().size()) - 1)];
}

const QStringList &accented()
{
    static const QStringList list{QStringLiteral("café"), QStringLiteral("crème"), QStringLiteral("naïve"),
                                  QStringLiteral("Zürich"), QStringLiteral("señor"), QStringLiteral("façade"),
                                  QStringLiteral("Ångström"), QStringLiteral("déjà vu")};
    return list;
}

QString sentenceText(QRandomGenerator &random, int wordCount, bool withAccents)
{
    QString text;
    for (int w = 0; w < wordCount; ++w) {
        if (w)
            text += w % 12 == 0 ? QStringLiteral(". ") : QStringLiteral(" ");
        if (withAccents && random.bounded(25) == 0)
            text += accented()[random.bounded(int(accented().size()))];
        else
            text += pickWord(random);
    }
    return text + u'.';
}

// The store file, filled once per process.
struct SearchStore {
    QTemporaryDir dir;
    QString path;

    SearchStore()
    {
        path = dir.filePath(QStringLiteral("HalvernLocal.store"));
        auto container = ModelContainer::open(path, storeSchema());
        auto context = container->mainContext();
        QRandomGenerator random(42);
        const QDateTime start = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
        QList<ConversationRecord *> conversations;
        for (int c = 0; c < conversationCount; ++c)
            conversations << context->insert(std::make_unique<ConversationRecord>(
                QUuid::createUuid(), QStringLiteral("Chat %1").arg(c), std::nullopt, QStringLiteral("gpt-4o"),
                QStringLiteral("medium"), QString(), start, start));
        for (int i = 0; i < messageCount; ++i) {
            const bool reply = i % 2;
            QString content;
            const int kind = random.bounded(100);
            if (kind < 3)
                content = QStringLiteral("我们今天在东京的咖啡馆讨论了这个问题的解决方案和下一步计划。").repeated(reply ? 8 : 2);
            else
                content = sentenceText(random, reply ? 60 + random.bounded(180) : 10 + random.bounded(50), kind < 18);
            context->insert(std::make_unique<MessageRecord>(QUuid::createUuid(),
                                                            reply ? MessageRole::assistant : MessageRole::user, content,
                                                            start.addMSecs(i), false, conversations[i % conversationCount]));
        }
        if (!context->save())
            qFatal("benchmark store could not be saved");
    }
};

SearchStore &store()
{
    static SearchStore s;
    return s;
}

void search(benchmark::State &state, const QString &query)
{
    SearchStore &s = store();
    auto container = ModelContainer::open(s.path, storeSchema(), StoreOptions{false, 64 * 1024 * 1024});
    size_t found = 0;
    for (auto _ : state) {
        // A fresh context per query, as after a space switch: matching messages become records.
        auto context = container->makeContext();
        found = searchConversations(query, *context).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["conversations"] = double(found);
}

} // namespace

BENCHMARK_CAPTURE(search, accented_rare, QStringLiteral("CAFE CREME"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search, ascii_absent, QStringLiteral("quantum chromodynamics"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search, ascii_phrase, QStringLiteral("the file function"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search, rare_word, QStringLiteral("Quagorhex"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search, two_letters, QStringLiteral("zu"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search, accented_query, QStringLiteral("zürich"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search, chinese, QStringLiteral("咖啡馆"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search, single_letter, QStringLiteral("q"))->Unit(benchmark::kMillisecond);
// Short needles that no message holds, or only a few: nothing stops the reading early.
BENCHMARK_CAPTURE(search, two_letters_absent, QStringLiteral("zx"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search, single_letter_cjk, QStringLiteral("咖"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search, single_letter_common, QStringLiteral("E"))->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
