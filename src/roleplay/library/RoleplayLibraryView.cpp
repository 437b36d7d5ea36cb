/*
 * Backs the character library screen: it keeps the sort, search, selection, pending delete,
 * pending export and error, and works out the visible rows from the store on each read instead of
 * caching them. Store signals arrive through attach() and leave as changed(), which is also what
 * each state change here emits. Loading and deleting run as detached tasks, while starting a story
 * or editing is only requested by signal. An export takes two calls: one prepares the name and
 * bytes, then finishExport() writes or drops them.
 */
#include "RoleplayLibraryView.h"

#include "RoleplayLibraryEditors.h"
#include "RoleplayLibraryTasks.h"

#include "platform/errors/LocalizedError.h"
#include "roleplay/cards/RoleplayCardImport.h"
#include "roleplay/store/RoleplayStore.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QVariantMap>

namespace halvern {

using namespace RoleplayLibraryFacts;

namespace {

QStringList idsOf(const QList<RoleCard> &roles)
{
    QStringList ids;
    for (const RoleCard &role : roles)
        ids << role.id();
    return ids;
}

} // namespace

RoleplayLibraryView::RoleplayLibraryView(QObject *parent) : QObject(parent) {}

void RoleplayLibraryView::componentComplete()
{
    // Connections already exist when setStore() ran while the properties were being set; attaching
    // again would only repeat that work.
    if (m_storeConnections.isEmpty())
        attach();
}

RoleplayStore *RoleplayLibraryView::store() const
{
    // The QPointer is null both when no store was set and after the set one was deleted; either
    // way the shared store answers.
    return m_store ? m_store.data() : &RoleplayStore::shared();
}

void RoleplayLibraryView::setStore(RoleplayStore *store)
{
    if (m_store == store)
        return;
    m_store = store;
    attach();
    emit storeChanged();
    emit changed();
}

void RoleplayLibraryView::attach()
{
    // The old store's connections go first, otherwise it would keep driving this view after a
    // switch.
    for (const QMetaObject::Connection &connection : std::as_const(m_storeConnections))
        disconnect(connection);
    RoleplayStore *held = store();
    // The baseline for onRolesChanged(), which compares the next list of ids against this one.
    m_roleIDs = idsOf(held->roles());
    m_storeConnections = {
        connect(held, &RoleplayStore::rolesChanged, this, &RoleplayLibraryView::onRolesChanged),
        connect(held, &RoleplayStore::hasLoadedRolesChanged, this, &RoleplayLibraryView::changed),
        connect(held, &RoleplayStore::isLoadingChanged, this, &RoleplayLibraryView::changed),
        connect(held, &RoleplayStore::loadErrorChanged, this, &RoleplayLibraryView::changed),
    };
}

void RoleplayLibraryView::onRolesChanged()
{
    // The selection is cleared only here, when the store's characters changed and the selected
    // one is gone; searching never clears it.
    const QStringList ids = idsOf(store()->roles());
    // An edit that leaves the ids alone skips this block, yet changed() is still emitted below
    // because names and summaries may differ. A mere reorder enters it but keeps the selection, as
    // the id is still found.
    if (ids != m_roleIDs) {
        m_roleIDs = ids;
        if (!m_selectedID.isEmpty() && !ids.contains(m_selectedID))
            m_selectedID.clear();
    }
    emit changed();
}

void RoleplayLibraryView::setSortOption(SortOption option)
{
    if (m_sortOption == option)
        return;
    m_sortOption = option;
    emit changed();
}

void RoleplayLibraryView::setSortOptionRaw(const QString &raw)
{
    if (const std::optional<SortOption> option = sortOptionFromRaw(raw))
        setSortOption(*option);
}

void RoleplayLibraryView::setOwnSearchText(const QString &text)
{
    if (m_ownSearchText == text)
        return;
    m_ownSearchText = text;
    emit changed();
}

void RoleplayLibraryView::setUsesExternalSearch(bool uses)
{
    if (m_usesExternalSearch == uses)
        return;
    m_usesExternalSearch = uses;
    emit changed();
}

void RoleplayLibraryView::setExternalSearch(const QString &text)
{
    if (m_externalSearch == text)
        return;
    m_externalSearch = text;
    emit changed();
}

QString RoleplayLibraryView::contentState() const
{
    const RoleplayStore *held = store();
    // Loading and failure take over the screen only until the characters have loaded once; a later
    // reload that is running or has failed leaves the list in place.
    if (!held->hasLoadedRoles() && held->isLoading())
        return QStringLiteral("loading");
    if (!held->hasLoadedRoles() && held->loadError())
        return QStringLiteral("loadFailed");
    // Also the answer before a first load has started, when there are no characters, no loading
    // and no error.
    if (held->roles().isEmpty())
        return QStringLiteral("empty");
    return QStringLiteral("list");
}

QString RoleplayLibraryView::loadError() const
{
    return store()->loadErrorText();
}

int RoleplayLibraryView::roleCount() const
{
    return int(store()->roles().size());
}

QList<RoleCard> RoleplayLibraryView::filteredRoles() const
{
    // The search keeps the order it is given, so the result stays sorted.
    return searched(sorted(store()->roles(), m_sortOption), searchText());
}

QVariantList RoleplayLibraryView::sectionRows() const
{
    QVariantList out;
    for (const Section &section : sections()) {
        QVariantList rows;
        for (const RoleCard &role : section.roles)
            rows.append(QVariantMap{{"id", role.id()},
                                    {"name", role.name()},
                                    {"avatar", role.avatar()},
                                    {"genderKey", genderBadgeKey(role)},
                                    {"temporary", role.isTemporary()},
                                    {"summary", summary(role)}});
        out.append(QVariantMap{{"id", section.id}, {"roles", rows}});
    }
    return out;
}

void RoleplayLibraryView::setSelectedID(const QString &id)
{
    if (m_selectedID == id)
        return;
    m_selectedID = id;
    emit changed();
}

bool RoleplayLibraryView::showsDetail() const
{
    // Looks in the whole store and not in the filtered list, so a search that hides the selected
    // row does not close its detail.
    return RoleplayLibraryFacts::role(store()->roles(), m_selectedID).has_value();
}

bool RoleplayLibraryView::canExportAll() const
{
    return !RoleplayLibraryExport::exportableRoles(store()->roles()).isEmpty();
}

void RoleplayLibraryView::setShowingImport(bool showing)
{
    if (m_showingImport == showing)
        return;
    m_showingImport = showing;
    emit changed();
}

void RoleplayLibraryView::appear()
{
    launchRefresh(store(), false, QStringLiteral("character library appear"));
}

void RoleplayLibraryView::reload()
{
    launchRefresh(store(), true, QStringLiteral("character library reload"));
}

void RoleplayLibraryView::askDelete(const QString &id)
{
    const std::optional<RoleCard> found = RoleplayLibraryFacts::role(store()->roles(), id);
    if (!found)
        return;
    // A copy of the character, so store changes between the question and the answer do not affect
    // it.
    m_deleteCandidate = found;
    emit changed();
}

void RoleplayLibraryView::cancelDelete()
{
    if (!m_deleteCandidate)
        return;
    m_deleteCandidate.reset();
    emit changed();
}

void RoleplayLibraryView::confirmDelete()
{
    if (!m_deleteCandidate)
        return;
    // Copied out before the reset destroys the original. Clearing the candidate before the task
    // starts means a second confirmation finds nothing and cannot launch another delete.
    const RoleCard role = *m_deleteCandidate;
    m_deleteCandidate.reset();
    emit changed();
    launchOwned(this, QStringLiteral("character library delete"), &RoleplayLibraryView::deleteRole, role);
}

QCoro::Task<> RoleplayLibraryView::deleteRole(RoleCard role)
{
    // The view may be destroyed while the delete is awaited, so it is reached afterwards only
    // through this pointer. The role is taken by value for the same reason: the coroutine keeps
    // its own copy across the suspension.
    QPointer<RoleplayLibraryView> self(this);
    QPointer<RoleplayStore> held = store();
    // Stays empty on success and on cancellation, which has its own handler ahead of the
    // catch-all, so neither shows an error.
    std::optional<QString> failure;
    try {
        QCoro::Task<> deleting = held->deleteRole(role.id());
        co_await std::move(deleting);
    } catch (const Cancelled &) {
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    // The store dropped the character on success; the selection check follows that change.
    if (self && failure)
        self->setErrorMessage(failure);
}

void RoleplayLibraryView::setErrorMessage(const std::optional<QString> &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit changed();
}

void RoleplayLibraryView::dismissError()
{
    setErrorMessage(std::nullopt);
}

void RoleplayLibraryView::startStory(const QString &id)
{
    // The id may be stale by the time the action fires; the request goes out only while the store
    // still holds the character.
    if (RoleplayLibraryFacts::role(store()->roles(), id))
        emit startStoryRequested(id);
}

void RoleplayLibraryView::edit(const QString &id)
{
    if (RoleplayLibraryFacts::role(store()->roles(), id))
        emit editRequested(id);
}

RoleplayCharacterEditor *RoleplayLibraryView::makeEditor(const QString &roleID)
{
    return makeCharacterEditor(*store(), roleID);
}

void RoleplayLibraryView::exportAll()
{
    // Name and contents take the time in UTC, so late in the evening west of Greenwich the file
    // name can already carry the next day's date.
    prepareExport(RoleplayLibraryExport::exportableRoles(store()->roles()),
                  RoleplayLibraryExport::exportAllBaseName(QDateTime::currentDateTimeUtc()));
}

void RoleplayLibraryView::exportOne(const QString &id)
{
    const std::optional<RoleCard> found = RoleplayLibraryFacts::role(store()->roles(), id);
    if (!found)
        return;
    // Built-in characters are not filtered out here, unlike in exportAll(). The character's own
    // name becomes the base name, which prepareExport() passes through fileName() to be sanitized.
    prepareExport({*found}, found->name());
}

void RoleplayLibraryView::prepareExport(const QList<RoleCard> &roles, const QString &baseName)
{
    // The name is set first, also when building the data fails.
    m_exportFileName = RoleplayLibraryExport::fileName(baseName);
    try {
        m_exportDocument = RoleplayJSONDocument{RoleplayCardImport::exportData(roles, QDateTime::currentDateTimeUtc())};
    } catch (...) {
        // Assigned directly instead of through setErrorMessage(), so the single changed() below
        // covers the name, the document and the error together.
        m_errorMessage = describeError(std::current_exception());
    }
    emit changed();
}

QUrl RoleplayLibraryView::exportFolder() const
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // mkpath() also succeeds when the folder already exists; the home folder is used only when
    // there is no documents location or it cannot be created.
    if (!documents.isEmpty() && QDir().mkpath(documents))
        return QUrl::fromLocalFile(documents);
    return QUrl::fromLocalFile(QDir::homePath());
}

QUrl RoleplayLibraryView::exportFileURL() const
{
    // Joined as a plain path and then converted, so characters such as "#" or "%" in the file name
    // are encoded and not read as URL syntax.
    return QUrl::fromLocalFile(exportFolder().toLocalFile() + QLatin1Char('/') + m_exportFileName);
}

void RoleplayLibraryView::finishExport(const QString &path)
{
    // Without a prepared document there is nothing to write, so a repeated call does nothing.
    if (!m_exportDocument)
        return;
    // An empty path skips the write but still drops the document below.
    if (!path.isEmpty()) {
        // A folder chosen as the answer takes the file under the proposed name.
        const QString target = QFileInfo(path).isDir() ? QDir(path).filePath(m_exportFileName) : path;
        try {
            m_exportDocument->write(target);
        } catch (...) {
            m_errorMessage = describeError(std::current_exception());
        }
    }
    // Dropped after a failed write too, so another attempt has to prepare the export again.
    m_exportDocument.reset();
    emit changed();
}

} // namespace halvern
