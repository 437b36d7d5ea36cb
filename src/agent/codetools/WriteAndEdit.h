#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace halvern::CodeTools {

struct EditResult {
    QString updated;
    int count = 0;
};

// Paths whose change needs the extra confirmation: anything in ".git", ".envrc", makefiles,
// "package.json", shell scripts and GitHub workflows (any letter case).
bool isSensitivePath(const QString &path);

// isSensitivePath() of the raw argument, or of where it leads inside the project once links are
// followed, so a link that aliases ".git" still counts as ".git".
bool isSensitiveTarget(const QString &rawPath, const std::optional<QString> &workspace);

// Writes `content` to the resolved `path` (journaled under `messageID` when given) and returns
// the unified diff of the change. Nothing is written when the journal cannot record the change.
QString writeFile(const QString &content, const QString &path, const std::optional<QString> &workspace,
                  const std::optional<QUuid> &messageID);

// Reads a UTF-8 text file for an edit and applies it in memory.
EditResult loadForEdit(const QString &path, const QString &displayPath, const QString &oldString,
                       const QString &newString, bool replaceAll);

// Replaces `oldString` in `text`; CRLF files accept LF in the strings and keep CRLF.
EditResult applyEdit(const QString &text, const QString &oldString, const QString &newString, bool replaceAll);

} // namespace halvern::CodeTools
