#pragma once

#include "platform/async/CancelToken.h"
#include "platform/errors/LocalizedError.h"
#include "platform/files/HeldFileLock.h"
#include "platform/net/HttpTypes.h"
#include "providers/GenerationCatalog.h"

#include <QByteArray>
#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>

namespace halvern::CorvinaGeneration {

// The client of the service's media-generation routes. Calls carry the service key as
// "X-Model-Key" (never an Authorization field), keep no state and retry nothing. Failures are
// APIError cases; a cancelled token surfaces as Cancelled, never as an APIError.

enum class Call { catalogue, models, upload, submit, record, download };

// Longest wait for progress of each call (30, 30, 120, 60, 30 and 300 s).
std::chrono::milliseconds idleTimeout(Call call);
// Tests shorten every wait at once; nothing restores the real ones.
void setIdleTimeoutOverride(std::optional<std::chrono::milliseconds> timeout);

// Largest result file a download writes; more fails the download.
inline constexpr qint64 downloadLimit = qint64(2) * 1024 * 1024 * 1024;

// `path` resolved against the service's base address; invalidBaseURL when that gives none.
QUrl url(const QString &path);
// A workspace request with the headers of the routes: Accept, X-Model-Key (left out for a blank
// key or one with control characters, so that send refuses it) and X-Halvern-Lang.
HttpRequest workspaceRequest(QByteArray method, const QString &path, const QString &key, Call call);
// Sends a prepared workspace request and returns its reply as a JSON object (empty when the
// body is not one). missingAPIKey without traffic when the key field is missing or empty;
// httpError for a status outside 200…299 (the body's "error" text, else the status's phrase).
QCoro::Task<nlohmann::json> send(HttpRequest request, CancelToken token = {});
QCoro::Task<nlohmann::json> get(QString path, QString key, Call call, CancelToken token = {});

QCoro::Task<Catalog> fetchCatalog(QString key, CancelToken token = {});
QCoro::Task<ModelList> fetchModels(QString key, CancelToken token = {});
// The attachment id of the uploaded file.
QCoro::Task<QString> upload(QByteArray data, QString name, QString kind, QString key, CancelToken token = {});
// Reference slot field to the attachment ids of that slot, in upload order.
using References = QMap<QString, QStringList>;
// Starts a job of `mode`; returns the job id.
QCoro::Task<QString> submit(Mode mode, QString prompt, nlohmann::json params, References refs, QString key,
                            CancelToken token = {});
// The submit body; throws invalidResponse when it cannot be written (text that is not UTF-8).
QByteArray submitBody(const Mode &mode, const QString &prompt, const nlohmann::json &params, const References &refs);
QCoro::Task<Generation> fetchGeneration(QString id, QString key, CancelToken token = {});
// The path of a job's record, the id percent-encoded with "/" kept.
QString recordPath(const QString &id);

// The address to download a record's result from: an absolute text as it is, a relative one
// resolved against the service; only http and https addresses, nothing for any other scheme.
std::optional<QUrl> resultURL(const QString &text);

// A finished download that is neither a picture nor a video of a kind the app shows.
class MediaContentError : public LocalizedError {
public:
    QString localizedDescription() const override;
};

struct DownloadedFile {
    QString path;      // the finished file
    QString extension; // without a dot
    qint64 size = 0;
    // Held on the file until whoever keeps it is done, so that no sweep takes it meanwhile.
    std::shared_ptr<HeldFileLock> lock;
};
// The hidden name a download streams into, ".download-<UUID>.part", and whether `name` is one:
// the only names of partial downloads a sweep may remove.
QString partialDownloadName();
bool isPartialDownloadName(const QString &name);
// Downloads a result without any credentials into `folder`: the body streams into a partial
// file there, locked while written, that becomes "<baseName>.<extension>" when complete (never
// replacing a file).
// noGeneratedMedia for a status outside 200…299, an empty body, more than `limit` bytes or a
// taken name; MediaContentError when the body does not decode as a picture or video the app
// shows (the extension is what it decodes as; see installMediaDecoder);
// transport failures pass unchanged; nothing is left behind on failure.
QCoro::Task<DownloadedFile> download(QUrl url, QString folder, QString baseName, CancelToken token = {},
                                     qint64 limit = downloadLimit);

} // namespace halvern::CorvinaGeneration
