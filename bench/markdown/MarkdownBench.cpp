// Message rendering: one full parse of a long reply, and a reply streamed in 20-character steps
// through the block list model, with the rich text the views would build for every block the
// update touched. The streamed time must grow linearly with the reply. Also one update at the end
// of a long unfinished table line, whose cost must not grow with the line.

#include "chat/markdown/MarkdownBlock.h"
#include "chat/markdown/MarkdownDocument.h"
#include "chat/markdown/MarkdownSupport.h"
#include "chat/markdown/StreamingMarkdownParser.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

using namespace halvern;

namespace {

// About 2 KB of the Markdown models write: headings, paragraphs with inline styles, lists,
// a quote, a table and a code block.
const QString kSection = QStringLiteral(
    "## Step %1: reading the configuration\n"
    "The loader reads **every** file under `config/`, merges them in *alphabetical* order and reports "
    "the first error with its line number. See [the guide](https://example.com/guide) for details; "
    "values given on the command line win over the files.\n"
    "\n"
    "- Parse each file with `json::parse`\n"
    "- Merge objects key by key\n"
    "  - arrays are replaced, not appended\n"
    "1. Validate the schema\n"
    "2. Apply the defaults\n"
    "\n"
    "> Keep secrets out of these files; use the keychain.\n"
    "\n"
    "| Key | Type | Default |\n"
    "|:----|:----:|--------:|\n"
    "| `timeout` | number | 30 |\n"
    "| `retries` | number | 3 |\n"
    "| `log.level` | string | info |\n"
    "\n"
    "```python\n"
    "import json\n"
    "from pathlib import Path\n"
    "\n"
    "def load(folder: Path) -> dict:\n"
    "    \"\"\"Merge every JSON file of the folder.\"\"\"\n"
    "    merged = {}\n"
    "    for path in sorted(folder.glob('*.json')):\n"
    "        with path.open() as f:\n"
    "            merged.update(json.load(f))  # later files win\n"
    "    return merged\n"
    "```\n"
    "\n"
    "That covers the loader. Next we look at how the values reach the workers, which is where most "
    "of the subtle bugs hide.\n"
    "\n");

QString reply(qsizetype bytes)
{
    QString out;
    out.reserve(bytes + kSection.size());
    for (int i = 1; out.size() < bytes; ++i)
        out += kSection.arg(i);
    out.truncate(bytes);
    return out;
}

// Builds what the views would draw for the rows an update touched.
class ViewWork : public QObject {
public:
    explicit ViewWork(MarkdownDocument &doc) : m_doc(doc)
    {
        connect(&doc, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &from, const QModelIndex &to) { draw(from.row(), to.row()); });
        connect(&doc, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int first, int last) { draw(first, last); });
    }
    qint64 drawnBlocks = 0;

private:
    void draw(int first, int last)
    {
        for (int row = first; row <= last; ++row) {
            const MarkdownBlock &b = m_doc.blockAt(row);
            switch (b.kind) {
            case MarkdownBlock::Kind::Code:
                benchmark::DoNotOptimize(m_support.codeHtml(b.code, b.language, m_doc.streaming(), false));
                break;
            case MarkdownBlock::Kind::Table:
                for (const QStringList &r : b.table.rows)
                    for (const QString &cell : r)
                        benchmark::DoNotOptimize(m_support.inlineHtml(cell, QString(), 14, false, Qt::black, Qt::blue));
                break;
            case MarkdownBlock::Kind::Rule:
                break;
            default:
                benchmark::DoNotOptimize(m_support.inlineHtml(b.text, QString(), 14, b.kind == MarkdownBlock::Kind::Heading,
                                                              Qt::black, Qt::blue));
            }
            ++drawnBlocks;
        }
    }

    MarkdownDocument &m_doc;
    MarkdownSupport m_support;
};

void BM_FullParse(benchmark::State &state)
{
    const QString text = reply(state.range(0) * 1024);
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownBlock::parse(text));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_FullParse)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_StreamIn20CharSteps(benchmark::State &state)
{
    const QString text = reply(state.range(0) * 1024);
    // Two copies of the reply: consecutive updates never share a buffer, as with a real stream.
    const QString copies[2] = {text, QString(text.constData(), text.size())};
    qint64 steps = 0;
    for (auto _ : state) {
        MarkdownDocument doc;
        ViewWork views(doc);
        doc.setStreaming(true);
        for (qsizetype n = 20;; n += 20) {
            const qsizetype size = std::min(n, text.size());
            const QString &buffer = copies[(n / 20) % 2];
            doc.setText(QString::fromRawData(buffer.constData(), size));
            ++steps;
            if (size == text.size())
                break;
        }
        doc.setStreaming(false);
        benchmark::DoNotOptimize(views.drawnBlocks);
    }
    state.counters["steps"] = benchmark::Counter(double(steps), benchmark::Counter::kAvgIterations);
    // Time per KB of reply: flat across the sizes when the work grows linearly.
    state.counters["per_KB"] = benchmark::Counter(double(state.range(0)) * double(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StreamIn20CharSteps)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// One unfinished line of pipes (a table header still being written) of about N characters:
// the cost of one 20-character update there, through the streaming parser alone and through the
// document model the chat binds to. It must not grow with N. The same for a line of words.
template<typename Feed>
void perUpdateAtLongLine(benchmark::State &state, QChar fill, Feed feed)
{
    const qsizetype length = state.range(0);
    QString line(length + 4000, fill);
    for (qsizetype i = 7; fill != QLatin1Char('|') && i < line.size(); i += 8)
        line[i] = QLatin1Char(' ');
    const QString text = QStringLiteral("Intro\n\n") + line;
    const QString copies[2] = {text, QString(text.constData(), text.size())};
    qsizetype n = length;
    qint64 updates = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (updates == 0 || n + 20 > text.size()) {
            n = length;
            feed(QString(), true); // start over, untimed, at the length asked for
            feed(text.left(n), false);
        }
        n += 20;
        const QString next = QString::fromRawData(copies[updates % 2].constData(), n);
        state.ResumeTiming();
        feed(next, false);
        ++updates;
    }
}

void BM_LongTableLineUpdate_Parser(benchmark::State &state)
{
    StreamingMarkdownParser parser;
    perUpdateAtLongLine(state, QLatin1Char('|'), [&](const QString &text, bool restart) {
        if (restart)
            parser.reset();
        else
            parser.update(text);
        benchmark::DoNotOptimize(parser.size());
    });
}
BENCHMARK(BM_LongTableLineUpdate_Parser)->Arg(4000)->Arg(40000)->Unit(benchmark::kMicrosecond);

void BM_LongTableLineUpdate_Document(benchmark::State &state)
{
    MarkdownDocument doc;
    doc.setStreaming(true);
    perUpdateAtLongLine(state, QLatin1Char('|'), [&](const QString &text, bool restart) {
        if (restart) {
            doc.setStreaming(false);
            doc.setText(QString());
            doc.setStreaming(true);
        } else {
            doc.setText(text);
        }
        benchmark::DoNotOptimize(doc.count());
    });
}
BENCHMARK(BM_LongTableLineUpdate_Document)->Arg(4000)->Arg(40000)->Unit(benchmark::kMicrosecond);

void BM_LongParagraphLineUpdate_Parser(benchmark::State &state)
{
    StreamingMarkdownParser parser;
    perUpdateAtLongLine(state, QLatin1Char('a'), [&](const QString &text, bool restart) {
        if (restart)
            parser.reset();
        else
            parser.update(text);
        benchmark::DoNotOptimize(parser.size());
    });
}
BENCHMARK(BM_LongParagraphLineUpdate_Parser)->Arg(4000)->Arg(40000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
