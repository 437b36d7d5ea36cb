// How fast the store takes and gives back a long conversation: 10,000 messages inserted and
// saved in one transaction, then the store reopened and all of them fetched.
//
// The heap keeps its pages between iterations (no trimming), so the figures measure the store
// and not first-touch page faults, which cost tens of microseconds each on some virtual
// machines. Pass --cold to measure with the allocator's defaults.

#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "model/records/StoreSchema.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstring>

using namespace halvern;

namespace {

// Shared by both benchmarks as the number of records inserted, the number the fetch must return
// and the base of the rate, so one change keeps all three in step.
constexpr int messageCount = 10'000;

// Encoded on the first call and kept in a static, so the assistant messages share one encoding and
// its cost is not paid per message.
const QByteArray &sampleParts()
{
    static const QByteArray parts = encodeMessageParts(
        {ReasoningPart{QStringLiteral("Looking at the file first."), std::nullopt, std::nullopt},
         ToolCallPart{QStringLiteral("toolu_01"), QStringLiteral("read"), QStringLiteral(R"({"path":"src/main.cpp"})")},
         ToolResultPart{QStringLiteral("toolu_01"), QStringLiteral("int main() { return 0; }"), ToolResultPart::Outcome::success},
         QStringLiteral("The program does nothing yet.")});
    return parts;
}

// Inserts one conversation with `count` messages into the context.
QUuid fill(ModelContext &context, int count)
{
    // A fixed start plus i milliseconds gives each message its own creation time, so sorting by it
    // yields the insertion order.
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    auto *conversation = context.insert(std::make_unique<ConversationRecord>(
        QUuid::createUuid(), QStringLiteral("Benchmark"), std::nullopt, QStringLiteral("gpt-4o"),
        QStringLiteral("medium"), QString(), start, start));
    const QString content = QStringLiteral("A reply of ordinary length, with a sentence or two of text in it.");
    for (int i = 0; i < count; ++i) {
        // The context takes over the record and hands back a plain pointer, through which the
        // remaining fields are set before the caller saves.
        auto *message = context.insert(std::make_unique<MessageRecord>(
            QUuid::createUuid(), i % 2 ? MessageRole::assistant : MessageRole::user, content, start.addMSecs(i),
            false, conversation));
        // Odd indices are assistant replies: of 10,000 messages, 5,000 carry parts and token
        // counts.
        if (i % 2) {
            message->setPartsData(sampleParts());
            message->setInputTokens(1200);
            message->setOutputTokens(300);
        }
    }
    // Nothing is saved here; that is left to the caller, which can use the id to fetch the
    // messages later.
    return conversation->id();
}

void insertAndSave(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // A new directory per iteration means each save goes into an empty store, not one grown by
        // earlier rounds.
        QTemporaryDir dir;
        auto container = ModelContainer::open(dir.filePath(QStringLiteral("HalvernLocal.store")), storeSchema());
        auto context = container->mainContext();
        state.ResumeTiming();

        fill(*context, messageCount);
        if (!context->save())
            state.SkipWithError("save failed");

        state.PauseTiming();
        // Released by hand while the clock is paused; left to the end of the scope, their teardown
        // would be timed.
        context.reset();
        container.reset();
        state.ResumeTiming();
    }
    // The count is per iteration and is scaled by the library: 10,000 messages at 50 ms an
    // iteration show as 200,000 per second.
    state.counters["messages/s"] = benchmark::Counter(messageCount, benchmark::Counter::kIsIterationInvariantRate);
}

void reopenAndFetch(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("HalvernLocal.store"));
    QUuid conversationID;
    {
        auto context = ModelContainer::open(path, storeSchema())->mainContext();
        conversationID = fill(*context, messageCount);
        context->save();
    }
    for (auto _ : state) {
        // Opening the store is timed here, unlike in insertAndSave, where it happens while the
        // clock is paused.
        auto container = ModelContainer::open(path, storeSchema());
        auto context = container->mainContext();
        const auto messages = context->fetch<MessageRecord>(
            FetchDescriptor().whereEqual(MessageRecord::Conversation, QVariant(conversationID)).sorted(MessageRecord::CreatedAt));
        if (messages.size() != messageCount)
            state.SkipWithError("wrong number of messages");
        benchmark::DoNotOptimize(messages.data());

        state.PauseTiming();
        context.reset();
        container.reset();
        state.ResumeTiming();
    }
    state.counters["messages/s"] = benchmark::Counter(messageCount, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

// Wall time rather than CPU time, so waiting for the disk counts, in the rate as well.
BENCHMARK(insertAndSave)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(reopenAndFetch)->Unit(benchmark::kMillisecond)->UseRealTime();
int main(int argc, char **argv)
{
    bool cold = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cold") == 0) {
            cold = true;
            // Closes the gap over the flag, since the library would report it as unrecognized
            // below. With {prog, --cold, x}, x moves to index 1 and argc drops from 3 to 2.
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            break;
        }
    }
    if (!cold) {
        // Set before any benchmark allocates. Free memory at the top of the heap is kept until it
        // exceeds 1 GiB.
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        mallopt(M_MMAP_THRESHOLD, 1 << 30);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::AddCustomContext("heap", cold ? "allocator defaults (cold pages)" : "pages kept between iterations");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
