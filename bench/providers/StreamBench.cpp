// Reading a chat-completions event stream: 10 MB of chunks, cut into network-sized pieces, through
// the line splitter, the line reader and the accumulator. The stream must never be what limits
// a fast local model, so the target is at least 100 MB/s.

#include "providers/EventStream.h"
#include "providers/OpenAIStreamAccumulator.h"
#include "providers/SSEEventReader.h"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QList>

namespace {

using namespace halvern::AIService;

constexpr qsizetype streamBytes = 10 * 1000 * 1000;
constexpr qsizetype pieceBytes = 16 * 1024;

// Chunks as a chat-completions server sends them: a few tokens of text (and now and then a
// tool-call piece), each with the usual id, model and choice fields.
QByteArray makeStream()
{
    static const char *words[] = {"The ", "stream ", "carries ", "tokens ", "quickly, ", "über ", "日本語 ", "and\\n"};
    QByteArray body;
    body.reserve(streamBytes + 4096);
    int n = 0;
    while (body.size() < streamBytes) {
        nlohmann::json chunk = {{"id", "chatcmpl-9xK2LmQ7"},
                                {"object", "chat.completion.chunk"},
                                {"created", 1765000000},
                                {"model", "qwen3-coder-30b"},
                                {"system_fingerprint", "fp_local"},
                                {"usage", nullptr}};
        nlohmann::json delta;
        if (n % 50 == 49)
            delta = {{"tool_calls", {{{"index", 0}, {"function", {{"arguments", "{\\\"path\\\": \\\"src/"}}}}}}};
        else
            delta = {{"content", std::string(words[n % 8]) + words[(n + 3) % 8]}};
        chunk["choices"] = {{{"index", 0}, {"delta", delta}, {"logprobs", nullptr}, {"finish_reason", nullptr}}};
        body += "data: ";
        body += QByteArray::fromStdString(chunk.dump());
        body += "\n\n";
        ++n;
    }
    body += "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":1200,\"completion_tokens\":90000}}\n\ndata: [DONE]\n\n";
    return body;
}

QList<QByteArray> pieces(const QByteArray &body)
{
    QList<QByteArray> out;
    for (qsizetype at = 0; at < body.size(); at += pieceBytes)
        out.append(body.mid(at, pieceBytes));
    return out;
}

void chatCompletionsStream(benchmark::State &state)
{
    const QByteArray body = makeStream();
    const QList<QByteArray> chunks = pieces(body);
    for (auto _ : state) {
        OpenAIStreamAccumulator acc(QStringLiteral("abcd1234"));
        acc.ingestOpenAIChunk({{"choices", {{{"delta", {{"tool_calls", {{{"index", 0}, {"id", "c"}, {"function", {{"name", "read"}}}}}}}}}}}});
        SSELineSplitter splitter;
        SSEEventReader reader;
        bool done = false;
        const auto onLine = [&](std::string_view line) {
            if (done)
                return;
            const SSEEvent event = reader.read(line);
            if (event.kind == SSELine::Kind::done)
                done = true;
            else if (event.kind == SSELine::Kind::event)
                acc.ingestOpenAIChunk(event.object);
        };
        for (const QByteArray &chunk : chunks)
            splitter.feed(chunk, onLine);
        splitter.finish(onLine);
        benchmark::DoNotOptimize(acc.parts());
        if (!done || !acc.usage)
            state.SkipWithError("the stream was not read to its end");
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}

BENCHMARK(chatCompletionsStream)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
