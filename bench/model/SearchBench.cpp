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

#include "../chat/EnglishSentences.h"
#include "../chat/ReplyMarkdown.h"

#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "model/records/StoreSchema.h"
#include "model/search/MessageSearch.h"
#include "model/search/TextFolding.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace halvern;

namespace {

constexpr int messageCount = 100'000;
constexpr int conversationCount = 1'000;

const QStringList &otherLanguages()
{
    static const QStringList list{
        QStringLiteral("Das Ergebnis hängt von der Größe der Eingabe ab, und wir müssen zu Hause bleiben."),
        QStringLiteral("Können Sie mir erklären, warum die Straße in Zürich gesperrt ist?"),
        QStringLiteral("Le café de la gare sert une crème brûlée délicieuse, déjà célèbre."),
        QStringLiteral("Où se trouve la façade de l'hôtel dont vous parliez hier ?"),
        QStringLiteral("El señor pidió una paella y una botella de agua sin gas, por favor."),
        QStringLiteral("¿Cuál es la mejor manera de aprender español en un año?"),
    };
    return list;
}

const QStringList &eastAsian()
{
    static const QStringList list{
        QStringLiteral("我们今天在东京的咖啡馆讨论了这个问题的解决方案和下一步计划。"),
        QStringLiteral("请把这段代码改写得更简洁一些，并解释每一步的作用。"),
        QStringLiteral("東京の喫茶店で新しい計画について話しました。明日また連絡します。"),
        QStringLiteral("이 문장을 영어로 번역해 주시겠어요?"),
    };
    return list;
}

const QStringList &shortAnswers()
{
    static const QStringList list{QStringLiteral("ok"), QStringLiteral("Thanks!"), QStringLiteral("yes"), QStringLiteral("👍"),
                                  QStringLiteral("No."), QStringLiteral("go on")};
    return list;
}

// Made-up words, most of them rare: a vocabulary drawn with a Zipf-like skew.
QString madeUpWords(QRandomGenerator &random, int count)
{
    static const char *const syllables[] = {"ka", "lo", "mi", "ter", "san", "vel", "dor", "pi", "qua", "ren",
                                            "tos", "ul", "bre", "chi", "fan", "gor", "hex", "jun", "lis", "mon"};
    QString text;
    for (int w = 0; w < count; ++w) {
        QRandomGenerator word(quint32(std::pow(4000.0, random.generateDouble())));
        if (w)
            text += u' ';
        for (int n = 1 + int(word.bounded(3)); n >= 0; --n)
            text += QLatin1StringView(syllables[word.bounded(20)]);
    }
    return text + u'.';
}

QString message(QRandomGenerator &random, bool reply, const QString &markdown)
{
    const int kind = random.bounded(100);
    auto pick = [&](const QStringList &list, int count) {
        QStringList out;
        for (int i = 0; i < count; ++i)
            out << list[random.bounded(int(list.size()))];
        return out.join(u' ');
    };
    if (kind < 3)
        return pick(shortAnswers(), 1);
    if (kind < 7)
        return pick(eastAsian(), reply ? 4 : 1);
    if (kind < 15)
        return pick(otherLanguages(), reply ? 5 : 1);
    if (kind < 20)
        return madeUpWords(random, reply ? 80 : 12);
    if (!reply)
        return pick(bench::englishSentences(), 1 + random.bounded(3));
    // A reply: a piece of a Markdown answer (headings, lists, tables, code) and some prose.
    const int length = 400 + random.bounded(2600);
    const int from = random.bounded(int(markdown.size()) - length);
    return pick(bench::englishSentences(), 2) + QStringLiteral("\n\n") + markdown.mid(from, length);
}

// The store file, filled once.
struct SearchStore {
    QTemporaryDir dir;
    QString path;

    SearchStore()
    {
        path = dir.filePath(QStringLiteral("HalvernLocal.store"));
        auto container = ModelContainer::open(path, storeSchema());
        auto context = container->mainContext();
        QRandomGenerator random(42);
        const QString markdown = QString::fromStdString(bench::replyMarkdown(64 * 1024));
        const QDateTime start = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
        QList<ConversationRecord *> conversations;
        for (int c = 0; c < conversationCount; ++c)
            conversations << context->insert(std::make_unique<ConversationRecord>(
                QUuid::createUuid(), QStringLiteral("Chat %1").arg(c), std::nullopt, QStringLiteral("gpt-4o"),
                QStringLiteral("medium"), QString(), start, start));
        for (int i = 0; i < messageCount; ++i) {
            const bool reply = i % 2;
            // Conversations get their messages in runs, as a person's chats do.
            ConversationRecord *owner = conversations[(i / 20) % conversationCount];
            context->insert(std::make_unique<MessageRecord>(QUuid::createUuid(), reply ? MessageRole::assistant : MessageRole::user,
                                                            message(random, reply, markdown), start.addMSecs(i), false, owner));
        }
        if (!context->save())
            qFatal("benchmark store could not be saved");
    }
};

// The plain scan: every message of the store read once, in order, its folded text matched.
QSet<QUuid> plainScan(const QString &path, const QString &needle)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT \"conversation\", \"content\" FROM \"MessageRecord\"", -1, &statement, nullptr);
    const std::string folded = foldText(needle.trimmed());
    QSet<QUuid> found;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 1));
        if (sqlite3_column_type(statement, 0) == SQLITE_NULL || !text)
            continue;
        if (foldedContains(std::string_view(text, size_t(sqlite3_column_bytes(statement, 1))), folded))
            found.insert(QUuid::fromString(QLatin1StringView(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)))));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return found;
}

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
    {
        // The index of short needles takes the 100,000 new messages in a bounded step per short
        // search (once; afterwards only the messages added since): the steps are timed apart,
        // the slowest being what a user could feel.
        auto context = container->makeContext();
        const int steps = int(100000 / gramCatchUpRows) + 2;
        double slowest = 0;
        double total = 0;
        for (int step = 0; step < steps; ++step) {
            QElapsedTimer clock;
            clock.start();
            searchConversations(QStringLiteral("ж"), *context);
            const double ms = double(clock.nsecsElapsed()) / 1e6;
            slowest = std::max(slowest, ms);
            total += ms;
        }
        std::printf("first %d short searches, bringing the index of short needles up to 100,000 new messages: %.0f ms in all, the slowest %.0f ms\n",
                    steps, total, slowest);
    }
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
