#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

namespace halvern {

class CodePieces;

// Colours finished code blocks a few pieces at a time, with a pause between steps. When a reply
// stops streaming, every code block in view would otherwise colour all its pieces in the same
// turn (highlighting, html, a text edit laying out each piece again): one block of the main
// thread that the reply's code decides. A step colours at most kPiecesPerStep pieces of the
// block at the queue's head; until its turn a block keeps showing its plain text.
class CodeColouring : public QObject {
    Q_OBJECT
public:
    static constexpr int kPiecesPerStep = 4;
    // Long enough that the main thread sleeps between steps and draws the frames they ask for.
    static constexpr int kStepGapMs = 8;

    // The main thread's queue.
    static CodeColouring &instance();

    // Queues `pieces` (once) for its next colouring steps.
    void request(CodePieces *pieces);

private:
    explicit CodeColouring(QObject *parent = nullptr);
    bool isQueued(const CodePieces *pieces) const;
    void step();

    QList<QPointer<CodePieces>> m_queue;
    QTimer m_timer;
};

} // namespace halvern
