/*
 * Builds the panel's turns by comparing, for each journal entry, the blob stored for it with the
 * file now on disk. `turns` walks the requests and hands each entry to `file`, which reads both
 * sides within the same bound, derives the kind and the later-change flag, and counts changed
 * lines when both sides can be compared as text.
 */
#include "CodePanelLoader.h"

#include "BoundedFileRead.h"
#include "JournalIndex.h"
#include "TextDecoding.h"

#include "agent/codetools/TextDiff.h"

namespace halvern::CodePanelLoader {

namespace {

// A blob is a file name inside the reply's journal folder, never a path elsewhere.
bool isPlainName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
        && name != QLatin1String("..");
}

std::optional<QByteArray> absentOr(const BoundedFileRead &read)
{
    // An oversized file also gives nothing here, just like an absent one, so callers must rule out
    // `oversized()` first.
    return read.present ? read.bytes : std::nullopt;
}

} // namespace

QString relativePath(const QString &path, const std::optional<QString> &workspace)
{
    if (!workspace || workspace->isEmpty())
        return path;
    // The closing slash keeps siblings out: with workspace "/a/b", "/a/b/x" gives "x" while
    // "/a/bc/x" stays whole.
    const QString prefix = workspace->endsWith(QLatin1Char('/')) ? *workspace : *workspace + QLatin1Char('/');
    return path.startsWith(prefix) ? path.mid(prefix.size()) : path;
}

CodePanelFile file(const FileChangeStore::Entry &entry, const QUuid &messageID, const std::optional<QString> &workspace,
                   const CancelToken *cancel)
{
    BoundedFileRead old;
    if (entry.blob && isPlainName(*entry.blob)) {
        if (const auto folder = FileChangeStore::folder(messageID))
            old = readBoundedFile(*folder + QLatin1Char('/') + *entry.blob, kMaxComparedTextBytes, false, cancel);
    }
    // The hash is asked for only when the entry has one to compare with.
    const BoundedFileRead current = readBoundedFile(entry.path, kMaxComparedTextBytes, entry.postHash.has_value(), cancel);

    CodePanelFile result;
    result.path = entry.path;
    result.relativePath = relativePath(entry.path, workspace);
    result.kind = !current.present ? CodePanelFile::Kind::deleted
                : !entry.blob      ? CodePanelFile::Kind::created
                                   : CodePanelFile::Kind::modified;
    // With a recorded hash, a missing file counts as changed later; without one, the flag stays
    // false in both branches.
    if (!current.present)
        result.changedLater = entry.postHash.has_value();
    else if (entry.postHash)
        result.changedLater = current.sha256Hex != *entry.postHash;

    // A side over the bound was never loaded: it cannot be compared as text.
    const auto texts = old.oversized() || current.oversized() ? std::nullopt : decodedTexts(absentOr(old), absentOr(current));
    if (!texts) {
        result.isBinary = true;
        return result;
    }
    if (result.kind == CodePanelFile::Kind::deleted) {
        // An empty text is counted as 0 lines here, without asking the splitter.
        result.removed = texts->first.isEmpty() ? 0 : int(TextDiff::lines(texts->first).size());
    } else {
        const auto [added, removed] = TextDiff::lineCounts(texts->first, texts->second);
        result.added = added;
        result.removed = removed;
    }
    return result;
}

QList<CodePanelTurn> turns(const QList<Request> &requests, const std::optional<QString> &workspace, const CancelToken &cancel)
{
    QList<CodePanelTurn> result;
    for (const Request &request : requests) {
        if (cancel.isCancelled())
            break;
        const auto entries = journalEntries(request.messageID);
        if (entries.empty())
            continue;
        CodePanelTurn turn{request.messageID, request.prompt, request.date, {}};
        turn.files.reserve(qsizetype(entries.size()));
        for (const FileChangeStore::Entry &entry : entries) {
            // The turn is still appended after this break, so a cancelled run can end with a turn
            // that lists only some of its files.
            if (cancel.isCancelled())
                break;
            turn.files << file(entry, request.messageID, workspace, &cancel);
        }
        result << std::move(turn);
    }
    return result;
}

} // namespace halvern::CodePanelLoader
