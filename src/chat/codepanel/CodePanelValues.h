#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace halvern {

// One file a reply touched, as the code panel lists it.
struct CodePanelFile {
    enum class Kind { created, modified, deleted };

    QString path;         // absolute, as the journal recorded it
    QString relativePath; // inside the project folder, else `path`
    Kind kind = Kind::modified;
    int added = 0;
    int removed = 0;
    bool isBinary = false;     // not comparable as text; the counts are then 0
    bool changedLater = false; // the file on disk is no longer what the agent left there

    QString id() const { return path; }
    friend bool operator==(const CodePanelFile &, const CodePanelFile &) = default;
};

// The file changes of one assistant reply.
struct CodePanelTurn {
    QUuid id; // the reply's id, which names its journal
    QString prompt;
    QDateTime date;
    QList<CodePanelFile> files; // journal order

    friend bool operator==(const CodePanelTurn &, const CodePanelTurn &) = default;
};

// One shell command of the agent.
struct CodePanelCommand {
    struct State {
        enum class Kind { failed, running, waiting, succeeded, timedOut, denied, interrupted };
        Kind kind = Kind::interrupted;
        std::optional<qint64> exitCode; // only for failed; absent when no code was read

        static State failed(std::optional<qint64> code) { return {Kind::failed, code}; }
        static State of(Kind kind) { return {kind, std::nullopt}; }
        friend bool operator==(const State &, const State &) = default;
    };

    QString id; // the tool call's id
    QString command;
    std::optional<QString> summary;
    State state;
    std::optional<QString> output; // absent while the call has no result

    friend bool operator==(const CodePanelCommand &, const CodePanelCommand &) = default;
};

inline size_t qHash(const CodePanelFile &file, size_t seed = 0)
{
    return qHashMulti(seed, file.path, file.relativePath, int(file.kind), file.added, file.removed, file.isBinary,
                      file.changedLater);
}

inline size_t qHash(const CodePanelTurn &turn, size_t seed = 0)
{
    return qHashMulti(seed, turn.id, turn.prompt, turn.date, turn.files);
}

} // namespace halvern
