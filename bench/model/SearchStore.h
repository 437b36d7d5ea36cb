#pragma once

// The store of the search benchmarks: 100,000 messages in 1,000 conversations of mixed real
// text, as people and models write them: questions and Markdown replies with code and tables,
// sentences in German, French and Spanish, Chinese and Japanese, rare made-up words and one-word
// answers; and the plain scan the searches are checked against.

#include "../chat/EnglishSentences.h"
#include "../chat/ReplyMarkdown.h"

#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "model/records/StoreSchema.h"
#include "model/search/TextFolding.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cmath>

namespace halvern::bench {

inline constexpr int messageCount = 100'000;
inline constexpr int conversationCount = 1'000;

inline const QStringList &otherLanguages()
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

inline const QStringList &eastAsian()
{
    static const QStringList list{
        QStringLiteral("我们今天在东京的咖啡馆讨论了这个问题的解决方案和下一步计划。"),
        QStringLiteral("请把这段代码改写得更简洁一些，并解释每一步的作用。"),
        QStringLiteral("東京の喫茶店で新しい計画について話しました。明日また連絡します。"),
        QStringLiteral("이 문장을 영어로 번역해 주시겠어요?"),
    };
    return list;
}

inline const QStringList &shortAnswers()
{
    static const QStringList list{QStringLiteral("ok"), QStringLiteral("Thanks!"), QStringLiteral("yes"), QStringLiteral("👍"),
                                  QStringLiteral("No."), QStringLiteral("go on")};
    return list;
}

// Made-up words, most of them rare: a vocabulary drawn with a Zipf-like skew.
inline QString madeUpWords(QRandomGenerator &random, int count)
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

inline QString message(QRandomGenerator &random, bool reply, const QString &markdown)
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
        return pick(englishSentences(), 1 + random.bounded(3));
    // A reply: a piece of a Markdown answer (headings, lists, tables, code) and some prose.
    const int length = 400 + random.bounded(2600);
    const int from = random.bounded(int(markdown.size()) - length);
    return pick(englishSentences(), 2) + QStringLiteral("\n\n") + markdown.mid(from, length);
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
        const QString markdown = QString::fromStdString(replyMarkdown(64 * 1024));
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
// Messages whose id is in `skipped` are passed over (the caller matches them as it sees them).
inline QSet<QUuid> plainScan(const QString &path, const QString &needle, const QSet<QUuid> &skipped = {})
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT \"conversation\", \"content\", \"id\" FROM \"MessageRecord\"", -1, &statement, nullptr);
    const std::string folded = foldText(needle.trimmed());
    QSet<QUuid> found;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 1));
        if (sqlite3_column_type(statement, 0) == SQLITE_NULL || !text)
            continue;
        if (!skipped.isEmpty()
            && skipped.contains(QUuid::fromString(QLatin1StringView(reinterpret_cast<const char *>(sqlite3_column_text(statement, 2))))))
            continue;
        if (foldedContains(std::string_view(text, size_t(sqlite3_column_bytes(statement, 1))), folded))
            found.insert(QUuid::fromString(QLatin1StringView(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)))));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return found;
}

} // namespace halvern::bench
