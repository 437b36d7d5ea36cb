/*
 * Seeds a chat store through the application's own record classes and reads replies back from the
 * database file with plain SQLite. Seeding uses the process-wide stores, so it lands wherever the
 * calling process's environment points, while the other functions work on folders passed in. The
 * reader takes its table names and some column names from the same record descriptions, which ties
 * it to the schema the seeding writes. Failures come back as return values, and a refused key also
 * prints a line to stderr.
 */
#include "ChatBenchStore.h"
#include "ReplyMarkdown.h"

#include "model/keychain/KeychainStore.h"
#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "model/records/ProviderRecord.h"
#include "model/spaces/DataSpaceStore.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "platform/defaults/UserDefaults.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <sqlite3.h>

#include <cstdio>

namespace halvern::bench {

namespace {

// Even numbers are questions and odd ones answers, matching the roles the seeding loops derive
// from i % 2: 4 gives "Question 4", 5 gives "## Answer 5". The variable is read at each call, so
// it must be set in the seeding process before the first message is made.
QString pastMessage(int i)
{
    // A soak's replies hold what a model writes: tables and code blocks among the prose.
    if (i % 2 == 1 && qEnvironmentVariableIsSet("HALVERN_BENCH_RICH_REPLIES"))
        return QString::fromStdString(replyMarkdown(1800));
    if (i % 2 == 0)
        return QStringLiteral("Question %1: how does the loader merge the files in `config/`?").arg(i);
    return QStringLiteral("## Answer %1\nThe loader reads **every** file, merges them in *alphabetical* order and "
                          "reports the first error.\n\n- arrays are replaced\n- objects merge key by key\n")
        .arg(i);
}

// The newest store file below `home` (one data space: the local one).
QString storeFile(const QString &home)
{
    // The latest modification time wins, and an empty string means no store was found. The Hidden
    // filter also lets the search enter dot-folders.
    QString found;
    QDirIterator it(home, {QStringLiteral("HalvernLocal.store")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (found.isEmpty() || QFileInfo(path).lastModified() > QFileInfo(found).lastModified())
            found = path;
    }
    return found;
}

} // namespace

// All records go into the main context and are written by the one save at the end, whose result
// becomes the return code. Nothing already stored is looked up, so a second call in the same home
// adds a second set under the same titles.
int seedChatStore(int messages, const QString &providerURL)
{
    UserDefaults::standard().setBool(QStringLiteral("welcome.skipped"), true);
    auto context = DataSpaceStore::shared().container()->mainContext();
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-3);
    auto *provider = context->insert(std::make_unique<ProviderRecord>(
        QUuid::createUuid(), QStringLiteral("Loopback"), ProviderKind::openAI, ProviderCategory::chat, providerURL,
        QList<ModelOption>{ModelOption{QStringLiteral("loop-chat"), QStringLiteral("Loop Chat"), false, false, {}}}, true,
        QStringLiteral("bench-loopback-key"), start));
    try {
        // A refusal arrives as an exception and ends the seeding before any conversation is
        // inserted or the save is reached.
        KeychainStore::save(QStringLiteral("sk-loopback"), provider->credentialID());
    } catch (const KeychainError &) {
        std::fprintf(stderr, "the keychain refused the provider's key\n");
        return 1;
    }
    // Other conversations fill the sidebar; the measured one is the newest.
    for (int c = 0; c < 30; ++c) {
        // Conversations start a minute apart, so number 29 is the latest at start plus 29 minutes,
        // still well before the measured one a day after start.
        const QDateTime at = start.addSecs(c * 60);
        auto *other = context->insert(std::make_unique<ConversationRecord>(
            QUuid::createUuid(), QStringLiteral("Earlier chat %1").arg(c), provider->id(), QStringLiteral("loop-chat"),
            QStringLiteral("medium"), QString(), at, at));
        for (int i = 0; i < 4; ++i)
            context->insert(std::make_unique<MessageRecord>(QUuid::createUuid(), i % 2 ? MessageRole::assistant : MessageRole::user,
                                                            pastMessage(i), at.addSecs(i), false, other));
    }
    const QDateTime at = start.addDays(1);
    auto *conversation = context->insert(std::make_unique<ConversationRecord>(
        QUuid::createUuid(), chatBenchTitle, provider->id(), QStringLiteral("loop-chat"), QStringLiteral("medium"), QString(), at, at));
    // One second between messages makes createdAt follow the insertion order, which storedReply
    // sorts by. With 600 messages the last is number 599, an answer; an odd count would end on a
    // question.
    for (int i = 0; i < messages; ++i)
        context->insert(std::make_unique<MessageRecord>(QUuid::createUuid(), i % 2 ? MessageRole::assistant : MessageRole::user,
                                                        pastMessage(i), at.addSecs(i), false, conversation));
    return context->save() ? 0 : 1;
}

// A missing file counts as success, since there is nothing to forget.
bool forgetOpenConversation(const QString &home)
{
    QFile file(home + QStringLiteral("/config/Osterby.HalvernAI/preferences.json"));
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QJsonObject preferences = QJsonDocument::fromJson(file.readAll()).object();
    // An open QFile refuses a second open, so it is closed before it is reopened for writing
    // below.
    file.close();
    // The file keeps its entries under "values".
    QJsonObject values = preferences.value(QStringLiteral("values")).toObject();
    // keys() returns a list of its own, so removing entries does not disturb the loop. The prefix
    // match also takes keys with anything after the name.
    for (const QString &key : values.keys())
        if (key.startsWith(QLatin1String("window.main.openItem")))
            values.remove(key);
    // toObject() gave a copy, so the edited entries have to be put back; the other top-level
    // entries stay as they were read.
    preferences.insert(QStringLiteral("values"), values);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(QJsonDocument(preferences).toJson()) > 0;
}

// Each call opens its own connection and so sees what is committed by then, which suits repeated
// polling. A reply row with empty content gives an empty string, not none.
std::optional<QString> storedReply(const QString &home, const QString &title)
{
    const QString path = storeFile(home);
    if (path.isEmpty())
        return std::nullopt;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it must still be closed.
        sqlite3_close(db);
        return std::nullopt;
    }
    // Waits up to five seconds for a lock held by a writer instead of failing at once.
    sqlite3_busy_timeout(db, 5000);
    // Identifiers cannot be bound as parameters, so they are filled in here and only the title is
    // bound. The join relies on the conversation entity's first column being the one messages
    // refer to. The last three names are literals: if the schema renames one, this text must
    // follow. The higher rowid decides between equal times.
    const QByteArray sql = QStringLiteral("SELECT m.\"%1\" FROM \"%2\" m JOIN \"%3\" c ON m.\"%4\" = c.\"%5\" "
                                          "WHERE c.\"%6\" = ?1 AND m.\"%7\" = 'assistant' ORDER BY m.\"%8\" DESC, m.rowid DESC LIMIT 1")
                               .arg(QLatin1String(MessageRecord::entity().columns[size_t(MessageRecord::Content)].name),
                                    QLatin1String(MessageRecord::entity().name), QLatin1String(ConversationRecord::entity().name),
                                    QLatin1String(MessageRecord::entity().columns[size_t(MessageRecord::Conversation)].name),
                                    QLatin1String(ConversationRecord::entity().columns[0].name), QStringLiteral("title"),
                                    QStringLiteral("roleRaw"), QStringLiteral("createdAt"))
                               .toUtf8();
    std::optional<QString> reply;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK) {
        const QByteArray wanted = title.toUtf8();
        sqlite3_bind_text(statement, 1, wanted.constData(), int(wanted.size()), SQLITE_TRANSIENT);
        // The text belongs to the statement, so it is copied into the QString before the statement
        // is finalized.
        if (sqlite3_step(statement) == SQLITE_ROW)
            reply = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)),
                                      sqlite3_column_bytes(statement, 0));
    }
    // Reached after a failed prepare too, where finalizing null does nothing. The statement goes
    // first because sqlite3_close refuses a connection that still has one.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return reply;
}

// QFile::copy does not overwrite, so a file already present in the target ends the copy with
// false. What was copied until then stays.
bool copyFolder(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // With from "/a" and to "/b", "/a/x/y.txt" becomes "/b/x/y.txt". A folder is visited
        // before its contents, so the parent exists when a file is copied.
        const QString target = to + QDir(from).relativeFilePath(path).prepend(u'/');
        // Links to folders are neither followed nor recreated, while a link to a file passes
        // isFile() and is copied as that file's content.
        if (info.isDir() && !info.isSymLink()) {
            if (!QDir().mkpath(target))
                return false;
        } else if (info.isFile()) {
            if (!QFile::copy(path, target))
                return false;
        }
    }
    return true;
}

} // namespace halvern::bench
