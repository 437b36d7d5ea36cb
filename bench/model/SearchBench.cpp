// Message search over a large store of mixed real text: 100,000 messages in 1,000
// conversations, as people and models write them: questions and Markdown replies with code and
// tables, sentences in German, French and Spanish, Chinese and Japanese, rare made-up words and
// one-word answers. Each needle (one, two, three and more letters, common and rare, accented,
// CJK, absent) runs the real search on a reopened store, a fresh context per query, and is timed
// against a plain scan of the same store in the same run: every message text read and matched.
// The two must find the same conversations, or the needle prints FAILED and the run exits
// non-zero. Target: every needle under 50 ms (the median of the runs, and its slowest run beside).
//
// bench_model_search [--runs 7] [--only <needle>] (one needle, for a profile)

#include "SearchStore.h"

#include "model/search/MessageSearch.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

using namespace halvern;

namespace {

using bench::SearchStore;
using bench::plainScan;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = 7;
    if (const qsizetype at = app.arguments().indexOf(QStringLiteral("--runs")); at > 0 && at + 1 < app.arguments().size())
        runs = std::max(1, app.arguments().at(at + 1).toInt());
    QString only;
    if (const qsizetype at = app.arguments().indexOf(QStringLiteral("--only")); at > 0 && at + 1 < app.arguments().size())
        only = app.arguments().at(at + 1);
    const SearchStore store;
    struct Needle {
        const char *what;
        const char *text;
    };
    const Needle needles[] = {
        {"1 letter, common", "e"},          {"1 letter, rare", "q"},          {"1 letter, rare (accented)", "ß"},
        {"1 letter, absent", "ж"},          {"1 letter, CJK", "咖"},          {"2 letters, common", "th"},
        {"2 letters, rare", "zu"},          {"2 letters, absent", "zx"},      {"3 letters, common", "the"},
        {"common word", "loader"},          {"common phrase", "the file"},    {"rare word", "quagorhex"},
        {"absent words", "quantum chromodynamics"}, {"accented", "CAFE CREME"}, {"accented needle", "zürich"},
        {"CJK", "咖啡馆"},                   {"CJK, Japanese", "東京"},         {"emoji", "👍"},
    };
    bool failed = false;
    bool missed = false;
    auto container = ModelContainer::open(store.path, storeSchema(), StoreOptions{false, 256 * 1024 * 1024});
    for (const Needle &needle : needles) {
        const QString text = QString::fromUtf8(needle.text);
        if (!only.isEmpty() && text != only)
            continue;
        std::vector<double> times;
        QSet<QUuid> found;
        for (int run = 0; run < runs; ++run) {
            // A fresh context per query, as after a space switch.
            auto context = container->makeContext();
            QElapsedTimer clock;
            clock.start();
            found = searchConversations(text, *context);
            times.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        QElapsedTimer scanClock;
        scanClock.start();
        const QSet<QUuid> scanned = plainScan(store.path, text);
        const double scanMs = double(scanClock.nsecsElapsed()) / 1e6;
        if (found != scanned) {
            std::printf("%-26s %-24s FAILED: %lld conversations found, the plain scan found %lld\n", needle.what,
                        qPrintable(u'"' + text + u'"'), qint64(found.size()), qint64(scanned.size()));
            failed = true;
            continue;
        }
        const double p50 = median(times);
        const double worst = *std::max_element(times.begin(), times.end());
        missed = missed || worst >= 50;
        std::printf("%-26s %-24s %7.2f ms (slowest %6.2f; target < 50) %s  plain scan %7.1f ms  %4lld conversations\n",
                    needle.what, qPrintable(u'"' + text + u'"'), p50, worst, worst < 50 ? "ok    " : "MISSED",
                    scanMs, qint64(found.size()));
        std::fflush(stdout);
    }
    return failed || missed ? 1 : 0;
}
