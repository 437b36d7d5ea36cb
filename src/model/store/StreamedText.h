#pragma once

#include "model/store/EntityDescriptor.h"
#include "model/store/Sqlite.h"

#include <QFuture>
#include <QPromise>
#include <QString>
#include <QUuid>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace halvern {

// Text a column gains while it streams (a reply), kept as pieces beside the row, so that a save
// each second writes only the characters new since the last one. Each piece replaces the
// column's text from its start on; a save of the whole row makes its pieces redundant, and the
// next opening folds whatever pieces are left (a run that ended without its last save) into the
// rows. Stores of earlier versions read as they are: the pieces' table is an addition only.
namespace StreamedText {

// The pieces' table of a column marked `streamed`, quoted.
QString piecesTable(const EntityDescriptor &entity, int column);
// Creates the pieces' tables of the schema's streamed columns where missing. Throws StoreError.
void ensureTables(sqlite::Database &db, const Schema &schema);
// Folds the pieces left in the store into their rows and empties the pieces' tables, in one
// transaction; returns the ids of the rows whose text changed. Throws StoreError.
std::vector<QUuid> foldLeftovers(sqlite::Database &db, const Schema &schema);
// What a row's text becomes with one more piece. A piece that would leave the text shorter is
// older than the text (written before the row was saved whole) and changes nothing.
QString withPiece(const QString &text, qint64 start, const QString &piece);

} // namespace StreamedText

// Writes pieces of streamed text on a thread and a connection of its own, in the order given:
// the thread that streams only hands over the new characters, whatever length the text has.
// A write that fails is logged as a failed save and tried again with the next pieces.
class StreamedTextWriter {
public:
    StreamedTextWriter(QString path, const Schema &schema);
    // Writes what is still queued, then stops.
    ~StreamedTextWriter();
    StreamedTextWriter(const StreamedTextWriter &) = delete;
    StreamedTextWriter &operator=(const StreamedTextWriter &) = delete;

    // Queues a piece of the row's text of a streamed column: `text` from `start` (in UTF-16
    // units) on.
    void append(const EntityDescriptor &entity, int column, const QUuid &row, qint64 start, QString text);
    // Queues the removal of the row's pieces: the row was saved whole after them.
    void drop(const EntityDescriptor &entity, int column, const QUuid &row);
    // Queues the row's whole text of a streamed column, written into the row itself (its search
    // indexes follow it here, on the writer's thread) with its pieces removed, in one
    // transaction. The row is written only while it still holds `expected` (the text of its
    // last whole save): a save of the row that came first is never undone. The future gives
    // whether the row now holds `text` from this write; false also when the write failed.
    QFuture<bool> settle(const EntityDescriptor &entity, int column, const QUuid &row, QString expected, QString text);
    // Waits until everything queued so far is written, or its write failed (tests).
    void flush();
    // Whether the last write failed (tests).
    bool lastWriteFailed() const;

private:
    struct Job {
        size_t table;
        QByteArray row;
        qint64 start = -1; // -1: drop the row's pieces
        QString text;
        // A settle: the row's text before, and who waits for the write.
        QString expected;
        std::shared_ptr<QPromise<bool>> settled;
    };
    struct Target {
        const EntityDescriptor *entity;
        int column;
        QString insert;
        QString remove;
        QString settle;
    };

    size_t targetOf(const EntityDescriptor &entity, int column) const;
    void enqueue(Job job);
    void run();
    // Writes the jobs in one transaction; whether each settle wrote its row, in their order.
    std::vector<bool> write(sqlite::Database &db, const std::deque<Job> &jobs);

    QString m_path;
    std::vector<Target> m_targets;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<Job> m_queue;
    quint64 m_queued = 0;  // jobs handed over so far
    quint64 m_settled = 0; // jobs written or failed
    bool m_failed = false;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace halvern
