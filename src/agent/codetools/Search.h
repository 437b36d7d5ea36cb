#pragma once

#include <QString>
#include <QStringList>

#include <unicode/regex.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace halvern::CodeTools {

constexpr int kGlobCollectLimit = 5000;
constexpr int kGlobShowLimit = 300;
constexpr qint64 kMaxGrepFileBytes = 2 * 1024 * 1024;
constexpr int kMaxGrepLineCharacters = 300;
constexpr int kMaxGrepMatches = 200;
// Lines searched between two cancellation checks.
constexpr int kGrepCancelCheckLines = 2000;

struct GlobMatch {
    QString displayPath;
    qint64 modifiedNs; // content-modification time; the earliest time when unknown
};

// The files below `searchFolder` whose path relative to it (or, for a pattern without "/",
// whose name) matches `pattern`, in walk order, at most 5000.
std::vector<GlobMatch> collectGlobMatches(const QString &searchFolder, const QString &pattern,
                                          const std::optional<QString> &workspace,
                                          const std::atomic<bool> *cancelled = nullptr);
// Newest first, at most 300, with a trailer naming the others.
QString formatGlobResult(std::vector<GlobMatch> matches);

// A compiled grep expression (ICU syntax). Fails with "Invalid regular expression.".
std::shared_ptr<const icu::RegexPattern> compileGrepPattern(const QString &pattern, bool ignoreCase);

// "path:line: text" for every matching line below `searchFolder`, in walk order, at most 200.
// A cancelled search returns what it found so far; a runaway expression is stopped by
// `cancelled` too. Files are searched by `threads` threads (0: one per core, at most 8).
QStringList collectGrepMatches(const QString &searchFolder, const icu::RegexPattern &expression,
                               const std::optional<QString> &include, const std::optional<QString> &workspace,
                               const std::atomic<bool> *cancelled = nullptr, int threads = 0);
QString formatGrepResult(const QStringList &matches);

} // namespace halvern::CodeTools
