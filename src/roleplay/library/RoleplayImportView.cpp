/*
 * Turns picked files or pasted text into a list of candidate characters and saves the selected
 * ones to the library. Reading and parsing run on the worker pool; the coroutines take the results
 * back and pass them to addCandidates, which also selects them. importSelected fixes the choice
 * and the names, then runImport saves the cards one after another through importOne and refreshes
 * the store. Saved candidates leave the list, while failed ones stay with a line in m_failures.
 * Coroutines hold the view weakly and check it before changing its state after a wait.
 */
#include "RoleplayImportView.h"

#include "RoleplayCardFiles.h"
#include "platform/async/WorkerPool.h"

#include "RoleplayLibraryTasks.h"

#include "platform/errors/LocalizedError.h"
#include "platform/i18n/Localization.h"
#include "roleplay/store/RoleplayStore.h"
#include "ui/images/ImageCoding.h"

#include <QCoroFuture>
#include <QVariantMap>
#include <QtConcurrent/QtConcurrentRun>

namespace halvern {

using RoleplayCardImport::Candidate;
using RoleplayCardImport::Format;

namespace {

// Both SillyTavern versions share one label. There is no default case, so a compiler can warn when
// a new format is not handled; the final return covers values outside the enum.
QString formatKey(Format format)
{
    switch (format) {
    case Format::corvina: return QStringLiteral("roleplay.import.format.corvina");
    case Format::sillyTavernV1:
    case Format::sillyTavernV2: return QStringLiteral("roleplay.import.format.tavern");
    case Format::png: return QStringLiteral("roleplay.import.format.png");
    }
    return {};
}

QString dataURL(const QByteArray &jpeg)
{
    // A JPEG beginning with the bytes FF D8 FF gives a URL whose data part begins "/9j/".
    return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64());
}

// What a picked file gave, with the previews of its PNG cards made on the same worker.
struct LoadedFile {
    RoleplayCardFiles::Outcome outcome;
    // By candidate id. A candidate without a picture, or with one that cannot be decoded, has no
    // entry, and rows then shows the card's own avatar.
    QHash<QUuid, QString> previews;
};

// Runs on a worker, so it works only from its arguments and returns everything by value; the view
// merges the result later.
LoadedFile loadFile(const QString &path, const QString &placeholder)
{
    LoadedFile loaded{RoleplayCardFiles::load(path, placeholder), {}};
    for (const Candidate &candidate : std::as_const(loaded.outcome.candidates))
        if (candidate.imageData)
            if (const std::optional<QByteArray> jpeg = squareAvatarJPEG(*candidate.imageData, 80))
                loaded.previews.insert(candidate.id, dataURL(*jpeg));
    return loaded;
}

// The avatar and the reference picture of a PNG card; either may be missing.
struct CardPictures {
    std::optional<QByteArray> avatar;
    std::optional<QByteArray> reference;
};

// The two pictures are made independently, so a failed avatar does not cost the reference, nor the
// other way round.
CardPictures picturesOf(const QByteArray &png)
{
    CardPictures pictures;
    pictures.avatar = squareAvatarJPEG(png, 256);
    if (const std::optional<QImage> large = downsampledImage(png, 2048))
        pictures.reference = jpegData(*large, 0.88);
    return pictures;
}

} // namespace

RoleplayImportView::RoleplayImportView(QObject *parent) : QObject(parent) {}

void RoleplayImportView::componentComplete()
{
    // Passing m_store on, even when null, makes setStore connect to whatever store() returns. A
    // store set earlier has already made the connection.
    if (!m_rolesConnection)
        setStore(m_store);
}

RoleplayStore *RoleplayImportView::store() const
{
    return m_store ? m_store.data() : &RoleplayStore::shared();
}

void RoleplayImportView::setStore(RoleplayStore *store)
{
    // The connection is part of the test so that a first call with null still attaches to the
    // shared store instead of looking unchanged.
    if (m_rolesConnection && m_store == store)
        return;
    // The resolved names follow the library's names.
    m_store = store;
    // On the first call the connection is still empty, and disconnecting it does nothing.
    disconnect(m_rolesConnection);
    m_rolesConnection = connect(this->store(), &RoleplayStore::rolesChanged, this, &RoleplayImportView::changed);
    emit changed();
}

// Names are given in list order against a lower-cased set of those taken, so a library character "
// Mira " reserves "mira". Candidates that are not selected are skipped and reserve nothing, so
// toggling one can change the names of those after it.
QHash<QUuid, QString> RoleplayImportView::resolvedNames() const
{
    QSet<QString> taken;
    for (const RoleCard &role : store()->roles())
        taken.insert(role.name().trimmed().toLower());
    QHash<QUuid, QString> names;
    for (const Candidate &candidate : m_candidates) {
        if (!m_selected.contains(candidate.id))
            continue;
        const QString name = RoleplayCardImport::uniqueName(candidate.card.name(), taken);
        names.insert(candidate.id, name);
        // Reserved at once, so two selected cards with the same name do not both receive it.
        taken.insert(name.toLower());
    }
    return names;
}

QVariantList RoleplayImportView::rows() const
{
    const QHash<QUuid, QString> names = resolvedNames();
    QVariantList out;
    for (const Candidate &candidate : m_candidates) {
        const QString name = candidate.card.name();
        const QString description = candidate.card.description();
        // Missing for an unselected candidate, which therefore shows no rename notice, like one
        // whose name stayed the same.
        const auto renamed = names.constFind(candidate.id);
        out.append(QVariantMap{
            {"id", candidate.id.toString(QUuid::WithoutBraces)},
            {"name", name},
            {"formatKey", formatKey(candidate.format)},
            {"summary", description.isEmpty() ? candidate.card.prompt() : description},
            {"avatar", m_previews.value(candidate.id, candidate.card.avatar())},
            {"selected", m_selected.contains(candidate.id)},
            {"renamedText", renamed != names.cend() && *renamed != name
                                ? localizedFormat(QStringLiteral("roleplay.import.renamed"), {*renamed})
                                : QString()},
            {"warnings", candidate.warnings},
        });
    }
    return out;
}

void RoleplayImportView::setPasteText(const QString &text)
{
    if (m_pasteText == text)
        return;
    m_pasteText = text;
    emit changed();
}

void RoleplayImportView::setErrorMessage(const std::optional<QString> &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit changed();
}

void RoleplayImportView::dismissError()
{
    setErrorMessage(std::nullopt);
}

void RoleplayImportView::appear()
{
    launchRefresh(store(), false, QStringLiteral("card import appear"));
}

void RoleplayImportView::handleFileImport(const QList<QUrl> &files)
{
    QStringList paths;
    for (const QUrl &url : files)
        paths << (url.isLocalFile() ? url.toLocalFile() : url.toString());
    // A URL that is not local is passed on as text; if it cannot be opened as a path, it ends up
    // as an error line like any other unreadable file.
    if (paths.isEmpty())
        return;
    // A counter, not a flag, because a second batch can start before the first ends: with two
    // running it is 2, and it falls to 1 when one finishes.
    ++m_readingFiles;
    emit changed();
    launchOwned(this, QStringLiteral("card import files"), &RoleplayImportView::importFiles, paths);
}

// Files are loaded one at a time, each awaited before the next. A bad file adds one error line and
// the rest go on: if the second of three fails, the characters of the first and third are listed.
QCoro::Task<> RoleplayImportView::importFiles(QStringList paths)
{
    QPointer<RoleplayImportView> self(this);
    const QString placeholder = localized(QStringLiteral("roleplay.import.userPlaceholder"));
    QStringList errorLines;
    for (const QString &path : paths) {
        QFuture<LoadedFile> loading = QtConcurrent::run(&workerPool(),
                [path, placeholder] { return loadFile(path, placeholder); });
        LoadedFile loaded = co_await std::move(loading);
        // The view may have been destroyed during the wait, so nothing of it is touched before
        // this check.
        if (!self)
            co_return;
        if (!loaded.outcome.errorLine.isEmpty()) {
            errorLines << loaded.outcome.errorLine;
            continue;
        }
        // Added file by file, so each file's characters follow those of the files before it.
        self->m_previews.insert(loaded.previews);
        // The previews went in first because this call emits changed, and rows would otherwise
        // show the card's own avatar.
        self->addCandidates(loaded.outcome.candidates);
    }
    if (self->m_readingFiles > 0 && paths.size() > 0)
        --self->m_readingFiles;
    // A batch without errors leaves an earlier message in place.
    if (!errorLines.isEmpty())
        self->m_errorMessage = errorLines.join(QLatin1Char('\n'));
    emit self->changed();
}

void RoleplayImportView::parsePastedText()
{
    if (m_isParsingText)
        return;
    m_isParsingText = true;
    emit changed();
    launchOwned(this, QStringLiteral("card import paste"), &RoleplayImportView::parseText, m_pasteText);
}

QCoro::Task<> RoleplayImportView::parseText(QString text)
{
    QPointer<RoleplayImportView> self(this);
    const QString placeholder = localized(QStringLiteral("roleplay.import.userPlaceholder"));
    // Carries the parse error back as a value, so both outcomes are handled below, after the check
    // that the view still exists.
    struct Parsed {
        QList<Candidate> candidates;
        std::exception_ptr failure;
    };
    QFuture<Parsed> parsing = QtConcurrent::run(&workerPool(), [text, placeholder] {
        Parsed parsed;
        try {
            parsed.candidates = RoleplayCardImport::candidatesFromText(text, placeholder);
        } catch (...) {
            parsed.failure = std::current_exception();
        }
        return parsed;
    });
    Parsed parsed = co_await std::move(parsing);
    if (!self)
        co_return;
    // Cleared ahead of the failure branch, so a failed parse also lets the next one start.
    self->m_isParsingText = false;
    if (parsed.failure) {
        // The text stays in the editor to be mended.
        self->m_errorMessage = describeError(parsed.failure);
        emit self->changed();
        co_return;
    }
    self->addCandidates(std::move(parsed.candidates));
    // Text changed while the parse ran is the player's next paste: it stays.
    if (self->m_pasteText == text)
        self->setPasteText(QString());
}

void RoleplayImportView::addCandidates(QList<Candidate> candidates)
{
    for (Candidate &candidate : candidates) {
        // The id is read before the move on the next line, which leaves the candidate's content
        // unspecified.
        m_selected.insert(candidate.id);
        m_candidates.append(std::move(candidate));
    }
    // New candidates begin a fresh round, so the failure lines of the last import go.
    m_failures.clear();
    emit changed();
}

void RoleplayImportView::toggle(const QString &id)
{
    const QUuid uuid(id);
    // remove reports whether the id was there; when it was not, the id is inserted instead.
    if (!m_selected.remove(uuid))
        m_selected.insert(uuid);
    emit changed();
}

void RoleplayImportView::toggleAll()
{
    if (allSelected()) {
        m_selected.clear();
    } else {
        for (const Candidate &candidate : std::as_const(m_candidates))
            m_selected.insert(candidate.id);
    }
    emit changed();
}

void RoleplayImportView::importSelected()
{
    if (m_isImporting)
        return;
    // Fixed now, while the library and the selection are as the player sees them; changes made
    // during the run do not rename the cards being saved.
    const QHash<QUuid, QString> names = resolvedNames();
    QList<Candidate> chosen;
    for (const Candidate &candidate : std::as_const(m_candidates))
        if (m_selected.contains(candidate.id))
            chosen.append(candidate);
    if (chosen.isEmpty())
        return;
    m_isImporting = true;
    m_progress = 0;
    m_failures.clear();
    emit changed();
    launchOwned(this, QStringLiteral("card import run"), &RoleplayImportView::runImport, chosen, names);
}

// Works on its own copies of the choice and the names. The saves are strictly sequential, and the
// store is refreshed once after the last instead of after each.
QCoro::Task<> RoleplayImportView::runImport(QList<Candidate> chosen, QHash<QUuid, QString> names)
{
    QPointer<RoleplayImportView> self(this);
    QPointer<RoleplayStore> held = store();
    QSet<QUuid> imported;
    for (const Candidate &candidate : chosen) {
        if (!self || !held)
            co_return;
        // The pointer to the local set stays valid because this coroutine is suspended, with its
        // frame alive, until importOne is done.
        QCoro::Task<> saving = importOne(candidate, names, &imported);
        co_await std::move(saving);
    }
    if (held) {
        QCoro::Task<> refreshing = held->refresh(true);
        co_await std::move(refreshing);
    }
    if (!self)
        co_return;
    self->m_isImporting = false;
    // Only saved candidates are removed. Failed ones stay selected, so another importSelected
    // tries just them and whatever else is selected.
    self->m_candidates.removeIf([&](const Candidate &candidate) { return imported.contains(candidate.id); });
    for (const QUuid &id : std::as_const(imported)) {
        self->m_selected.remove(id);
        self->m_previews.remove(id);
    }
    // With four chosen and one failed, three rows go, one stays with its failure line, and the
    // view does not ask to be closed.
    const bool failed = !self->m_failures.isEmpty();
    emit self->changed();
    if (!failed)
        emit self->closeRequested();
}

QCoro::Task<> RoleplayImportView::importOne(Candidate candidate, QHash<QUuid, QString> names, QSet<QUuid> *imported)
{
    QPointer<RoleplayImportView> self(this);
    QPointer<RoleplayStore> held = store();
    RoleCard card = candidate.card;
    const QString name = names.contains(candidate.id) ? names.value(candidate.id) : card.name();
    // This card is a copy: the listed candidate keeps its original name and avatar, so a retry
    // after a failure starts from those.
    card.raw["name"] = name.toStdString();
    QList<QByteArray> references;
    if (candidate.imageData) {
        // Decoded only as bounded thumbnails, off the main thread.
        const QByteArray png = *candidate.imageData;
        QFuture<CardPictures> drawing = QtConcurrent::run(&workerPool(), [png] { return picturesOf(png); });
        const CardPictures pictures = co_await std::move(drawing);
        // When no avatar could be made, the card's own avatar value is left as it was.
        if (pictures.avatar)
            card.raw["avatar"] = dataURL(*pictures.avatar).toStdString();
        if (pictures.reference)
            references.append(*pictures.reference);
    }
    // From here the save needs only the store, so a view closed during the drawing does not stop
    // this character from being saved.
    if (!held)
        co_return;
    std::optional<RoleCard> saved;
    std::optional<QString> failure;
    try {
        QCoro::Task<RoleCard> saving = held->saveRole(card);
        saved = co_await std::move(saving);
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    // The references come after the save because the upload needs the id of the saved card.
    if (saved && !references.isEmpty() && held) {
        // A reference that fails to upload costs the character nothing.
        try {
            QCoro::Task<> uploading = held->syncReferences(saved->id(), references, {});
            co_await std::move(uploading);
        } catch (...) {
        }
    }
    if (!self)
        co_return;
    if (failure)
        self->m_failures << RoleplayCardFiles::failureLine(name, *failure);
    else
        imported->insert(candidate.id);
    // Counts finished attempts, failures included, so three chosen cards end at 3 even if one was
    // not saved.
    ++self->m_progress;
    emit self->changed();
}

} // namespace halvern
