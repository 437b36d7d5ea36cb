/*
 * Lists one folder for a file chooser and decides what a click, a typed path or the accept button
 * leads to. Opening a folder empties the rows and starts a listing on the worker pool; its result
 * fills them later on the model's own thread. Typed text and activated rows meet in takePath(),
 * which looks at the disk and then opens a folder, emits chosen, asks about replacing a file, or
 * sets an error. Paths are kept as native bytes and turned into text only to be shown, so names
 * that are not valid text still reach the right file.
 */
#include "ui/files/FileChooserModel.h"

#include "platform/async/WorkerPool.h"
#include "platform/i18n/Localization.h"

#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvern {

namespace {

enum class Kind { none, folder, file, other };

Kind kindOf(const QByteArray &path)
{
    struct stat info;
    // stat() follows links, so a link to a folder counts as a folder. Any failure gives none, be
    // it a missing path, a dangling link or a parent that may not be searched.
    if (::stat(path.constData(), &info) != 0)
        return Kind::none;
    return S_ISDIR(info.st_mode) ? Kind::folder : S_ISREG(info.st_mode) ? Kind::file : Kind::other;
}

QByteArray parentOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    // "/a/b" gives "/a"; "/a", with its slash at 0, gives the root, which is its own parent.
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    // The root already ends with a slash, so "/" and "etc" give "/etc", not "//etc".
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// The home folder of the user named `name`, from the system's user database.
std::optional<QByteArray> homeOfUser(const QByteArray &name)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf() returns -1 when the system names no limit; the buffer then gets a size of its own.
    QByteArray buffer(size > 0 ? size : 16384, Qt::Uninitialized);
    passwd entry;
    passwd *found = nullptr;
    // An unknown user is no error for getpwnam_r(): it returns 0 and leaves `found` null, so both
    // are tested.
    if (::getpwnam_r(name.constData(), &entry, buffer.data(), size_t(buffer.size()), &found) != 0 || !found)
        return std::nullopt;
    // pw_dir points into `buffer`, so it is copied before the buffer goes.
    return QByteArray(found->pw_dir);
}

} // namespace

FileChooserModel::FileChooserModel(QObject *parent)
    : QAbstractListModel(parent), m_folder(QFile::encodeName(QDir::homePath()))
{
}

void FileChooserModel::componentComplete()
{
    // Until now reload() returned at once, so the properties QML sets while creating the model
    // cost one listing together instead of one each.
    m_complete = true;
    reload();
}

void FileChooserModel::setFolder(const QUrl &folder)
{
    const QByteArray path = folder.isLocalFile() ? nativePathOfUrl(folder) : QFile::encodeName(folder.toString());
    // Compared after cleaning, so another spelling of the folder already shown does not list it
    // again and lose the selection.
    if (!path.isEmpty() && cleanNativePath(path) != m_folder)
        openFolder(path);
}

void FileChooserModel::setProposedName(const QString &name)
{
    if (name == m_proposedName)
        return;
    m_proposedName = name;
    // The bytes follow the text here; choose() puts a listed file's exact bytes in their place
    // afterwards.
    m_proposedNative = QFile::encodeName(name);
    emit shownPathChanged();
}

QString FileChooserModel::shownPath() const
{
    const QString folder = folderPath();
    return folder.endsWith(u'/') ? folder + m_proposedName : folder + u'/' + m_proposedName;
}

void FileChooserModel::setMode(Mode mode)
{
    if (mode == m_mode)
        return;
    // Choosing a folder lists folders alone.
    const bool listingChanges = (mode == OpenFolder) != (m_mode == OpenFolder);
    m_mode = mode;
    emit modeChanged();
    if (listingChanges)
        reload();
}

void FileChooserModel::setDefaultSuffix(const QString &suffix)
{
    if (suffix == m_defaultSuffix)
        return;
    m_defaultSuffix = suffix;
    emit defaultSuffixChanged();
}

void FileChooserModel::setNameFilters(const QStringList &filters)
{
    if (filters == m_nameFilters)
        return;
    m_nameFilters = filters;
    emit nameFiltersChanged();
    reload();
}

bool FileChooserModel::canAccept() const
{
    // A folder is chosen with nothing selected too: the one shown.
    if (m_mode == OpenFolder || m_selectedFiles > 0)
        return true;
    // A selected folder can be accepted as well: acceptSelection() then goes into it. The selected
    // flag is tested because a Control click may leave the current row unselected.
    return m_current >= 0 && m_selected[size_t(m_current)] && m_entries[size_t(m_current)].isFolder;
}

QList<QUrl> FileChooserModel::selectedFiles() const
{
    QList<QUrl> files;
    files.reserve(m_selectedFiles);
    for (size_t row = 0; row < m_entries.size(); ++row)
        if (m_selected[row] && !m_entries[row].isFolder)
            files << urlOfNativePath(pathOf(int(row)));
    return files;
}

QString FileChooserModel::replaceName() const
{
    // With "/a/b.txt" waiting for an answer this is "b.txt", and replaceFolder() is "/a". Both are
    // empty while no question is open.
    return m_replacing.isEmpty() ? QString() : displayPath(m_replacing.mid(m_replacing.lastIndexOf('/') + 1));
}

QString FileChooserModel::replaceFolder() const
{
    return m_replacing.isEmpty() ? QString() : displayPath(parentOf(m_replacing));
}

int FileChooserModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant FileChooserModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_entries.size()))
        return {};
    const FolderEntry &entry = m_entries[size_t(index.row())];
    switch (role) {
    case NameRole:
    case Qt::DisplayRole:
        return entry.name;
    case IsFolderRole:
        return entry.isFolder;
    case SelectedRole:
        return bool(m_selected[size_t(index.row())]);
    default:
        return {};
    }
}

QHash<int, QByteArray> FileChooserModel::roleNames() const
{
    return {{NameRole, "name"}, {IsFolderRole, "isFolder"}, {SelectedRole, "selected"}};
}

// Works out the whole new selection first, then compares it with the old one to report only what
// changed. Shift selects from the anchor to the row, Control flips the one row, and a plain click,
// or any click where several files are not allowed, selects the row alone.
void FileChooserModel::choose(int row, int modifiers)
{
    if (row < 0 || row >= int(m_entries.size()))
        return;
    std::vector<bool> selected(m_entries.size(), false);
    if (severalFiles() && (modifiers & Qt::ShiftModifier) && m_anchor >= 0) {
        // The anchor stays where it is, so a further Shift click stretches or shrinks the same
        // range. Anchor 5 and row 2 select rows 2 to 5; the + 1 is there because std::fill stops
        // before its end.
        const auto [from, to] = std::minmax(m_anchor, row);
        std::fill(selected.begin() + from, selected.begin() + to + 1, true);
    } else if (severalFiles() && (modifiers & Qt::ControlModifier)) {
        selected = m_selected;
        selected[size_t(row)] = !selected[size_t(row)];
        m_anchor = row;
    } else {
        selected[size_t(row)] = true;
        m_anchor = row;
    }
    m_current = row;
    if (m_mode == SaveFile && !m_entries[size_t(row)].isFolder) {
        setProposedName(m_entries[size_t(row)].name);
        // Must come after setProposedName(), which encodes the shown name again; for a name that
        // is not valid text that could give other bytes than the file's own.
        m_proposedNative = m_entries[size_t(row)].nativeName;
    }
    // One change per run of rows that changed, so a run of thousands is one signal.
    size_t each = 0;
    while (each < selected.size()) {
        if (selected[each] == m_selected[each]) {
            ++each;
            continue;
        }
        const size_t first = each;
        for (; each < selected.size() && selected[each] != m_selected[each]; ++each) {
            m_selected[each] = selected[each];
            // Keeps the count of selected files in step with the flags, so canAccept() need not go
            // through the rows. Folders are not counted.
            if (!m_entries[each].isFolder)
                m_selectedFiles += selected[each] ? 1 : -1;
        }
        emit dataChanged(index(int(first)), index(int(each - 1)), {SelectedRole});
    }
    emit selectionChanged();
}

void FileChooserModel::activate(int row)
{
    if (row < 0 || row >= int(m_entries.size()))
        return;
    // Goes into a folder; a file is taken just as if its path had been typed, so a save asks
    // before replacing it.
    if (m_entries[size_t(row)].isFolder)
        openFolder(pathOf(row));
    else
        takePath(pathOf(row));
}

void FileChooserModel::acceptSelection()
{
    if (m_mode == OpenFolder) {
        // With no row selected the folder being shown is the answer.
        const bool folderSelected = m_current >= 0 && m_selected[size_t(m_current)];
        emit chosen({urlOfNativePath(folderSelected ? pathOf(m_current) : m_folder)});
        return;
    }
    const QList<QUrl> files = selectedFiles();
    if (!files.isEmpty())
        emit chosen(files);
    else if (canAccept())
        activate(m_current);
}

void FileChooserModel::accept(const QString &fieldText)
{
    const bool folderSelected = m_current >= 0 && m_selected[size_t(m_current)] && m_entries[size_t(m_current)].isFolder;
    // Text that differs from the path the model shows was typed by the user and comes before any
    // selection. Unchanged text falls through to the clicked row or the proposed name.
    if (fieldText != shownPath())
        enterPath(fieldText);
    else if (m_mode == SaveFile && folderSelected)
        // A folder clicked in a save is gone into, the name kept for it.
        openFolder(pathOf(m_current));
    else if (m_mode == SaveFile && !m_proposedName.isEmpty())
        takePath(joined(m_folder, m_proposedNative));
    else
        acceptSelection();
}

void FileChooserModel::goUp()
{
    if (m_folder != "/")
        openFolder(parentOf(m_folder));
}

// Turns typed text into a cleaned absolute path without asking whether it exists; takePath() does
// that. Nothing is returned for a file URL that names no local path, or for an unknown user after
// "~".
std::optional<QByteArray> FileChooserModel::resolveTyped(const QString &text) const
{
    QByteArray path;
    if (text.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) {
        const QUrl url(text);
        // Only this machine's files: no host, or "localhost" (QUrl gives hosts in lower case).
        if (!url.isValid() || !url.isLocalFile() || !(url.host().isEmpty() || url.host() == u"localhost"))
            return std::nullopt;
        // Each name decoded alone: "%2F" is a character of a name, which no name can hold, not
        // a separator; "%FF" is the byte a name that is not UTF-8 holds.
        const QList<QByteArray> segments = url.path(QUrl::FullyEncoded).toLatin1().split('/');
        // "/a%20b/c" splits into "", "a%20b" and "c", and comes out as "/a b/c": the empty first
        // segment yields the leading slash.
        for (qsizetype at = 0; at < segments.size(); ++at) {
            const QByteArray name = QByteArray::fromPercentEncoding(segments[at]);
            if (name.contains('/') || name.contains('\0'))
                return std::nullopt;
            path += (at > 0 ? "/" : "") + name;
        }
        if (!path.startsWith('/'))
            return std::nullopt;
    } else if (text.startsWith(u'~')) {
        // "~" and "~/…" are the home folder, "~name" and "~name/…" that user's.
        const qsizetype slash = text.indexOf(u'/');
        // For "~user/x" the slash is at 5, so 4 characters from position 1 give "user" and the
        // rest is "/x". Without a slash, -1 takes everything after the tilde.
        const QString user = text.mid(1, slash < 0 ? -1 : slash - 1);
        const QByteArray rest = slash < 0 ? QByteArray() : QFile::encodeName(text.mid(slash));
        if (user.isEmpty()) {
            path = QFile::encodeName(QDir::homePath()) + rest;
        } else {
            const std::optional<QByteArray> home = homeOfUser(QFile::encodeName(user));
            if (!home)
                return std::nullopt;
            path = *home + rest;
        }
    } else {
        path = QFile::encodeName(text);
        // A relative path starts from the folder being shown, not from the process's working
        // directory.
        if (!path.startsWith('/'))
            path = joined(m_folder, path);
    }
    return cleanNativePath(path);
}

bool FileChooserModel::enterPath(const QString &text)
{
    // Spaces around the text are dropped, so a name that begins or ends with one can be picked
    // from the list but not typed. Empty text does nothing and sets no error.
    const QString typed = text.trimmed();
    if (typed.isEmpty())
        return false;
    const std::optional<QByteArray> path = resolveTyped(typed);
    if (!path) {
        setError(localizedFormat(QStringLiteral("fileChooser.noSuchPath"), {typed}));
        return false;
    }
    return takePath(*path);
}

// Returns true when the path led somewhere: a folder opened, a choice made or the replace question
// asked. False means an error was set and the folder shown stays.
bool FileChooserModel::takePath(const QByteArray &given)
{
    QByteArray path = given;
    Kind kind = kindOf(path);
    // A save's name given without a suffix takes the default one, before it is judged.
    if (m_mode == SaveFile && kind != Kind::folder && !m_defaultSuffix.isEmpty()
        && !path.mid(path.lastIndexOf('/') + 1).contains('.')) {
        // With the default "txt", "notes" becomes "notes.txt", while ".notes" and "notes." have a
        // dot and stay as they are. The kind is read again because the longer name may belong to
        // an existing file, which must be asked about, or to a folder.
        path += '.' + QFile::encodeName(m_defaultSuffix);
        kind = kindOf(path);
    }
    if (kind == Kind::folder) {
        if (m_mode == OpenFolder) {
            setError({});
            emit chosen({urlOfNativePath(path)});
        } else {
            openFolder(path);
        }
        return true;
    }
    if (kind == Kind::file && m_mode == SaveFile) {
        setError({});
        // Nothing is chosen yet: the path waits in m_replacing until replaceExisting() or
        // keepExisting() answers.
        askReplace(path);
        return true;
    }
    // A new file needs a parent folder that exists: "/a/new.txt" is accepted only when "/a" is a
    // folder. No missing folders are made.
    const bool newFileToSave = m_mode == SaveFile && kind == Kind::none && kindOf(parentOf(path)) == Kind::folder;
    if ((kind == Kind::file && m_mode != OpenFolder) || newFileToSave) {
        setError({});
        emit chosen({urlOfNativePath(path)});
        return true;
    }
    // Reached by a missing path, by a file when a folder is wanted, and by things that are
    // neither, such as sockets and devices.
    setError(localizedFormat(QStringLiteral("fileChooser.noSuchPath"), {displayPath(path)}));
    return false;
}

void FileChooserModel::askReplace(const QByteArray &path)
{
    if (path == m_replacing)
        return;
    // An empty path means that no question is open.
    m_replacing = path;
    emit replaceQuestionChanged();
}

void FileChooserModel::replaceExisting()
{
    const QByteArray path = m_replacing;
    if (path.isEmpty())
        return;
    // The question is closed before the choice is announced, so receivers of chosen find none
    // pending. That clears m_replacing, hence the copy above.
    askReplace({});
    emit chosen({urlOfNativePath(path)});
}

void FileChooserModel::keepExisting()
{
    askReplace({});
}

void FileChooserModel::openFolder(const QByteArray &path)
{
    // The folder is shown before it is known to be readable; the listing reports that later
    // through the error text.
    m_folder = cleanNativePath(path);
    emit folderChanged();
    emit shownPathChanged();
    reload();
}

void FileChooserModel::reload()
{
    if (!m_complete)
        return;
    // The old rows go at once, so none of them can be chosen from the new folder.
    beginResetModel();
    // m_selected holds one flag per entry and other methods index both with the same row, so they
    // are emptied within the same reset. The current row and the anchor would point at old rows
    // and go too.
    m_entries.clear();
    m_selected.clear();
    m_selectedFiles = 0;
    m_current = m_anchor = -1;
    endResetModel();
    emit selectionChanged();
    setError({});
    askReplace({});
    // Each reload takes a new number. If folder A is being listed as 4 and B is opened as 5, A's
    // late result still carries 4 and is dropped.
    const int generation = ++m_generation;
    // A reload during a running listing stays in the loading state, without a second signal.
    if (!m_loading) {
        m_loading = true;
        emit loadingChanged();
    }
    auto *watcher = new QFutureWatcher<FolderListing>(this);
    const QByteArray folder = m_folder;
    // Connected before the future is set, so a listing that finishes at once is not missed. The
    // folder is captured by value because m_folder may have changed by then.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, folder] {
        // The watcher is still sending its signal here, so it is deleted later, from the event
        // loop.
        watcher->deleteLater();
        takeListing(generation, folder, watcher->result());
    });
    // The worker gets its own copies of the folder and the patterns and does not touch the model,
    // whose members may change meanwhile.
    watcher->setFuture(QtConcurrent::run(&workerPool(), listFolder, folder, patternsOfNameFilters(m_nameFilters),
                                         m_mode == OpenFolder));
}

void FileChooserModel::takeListing(int generation, const QByteArray &folder, FolderListing listing)
{
    // Only the listing of the folder shown counts; an earlier one may arrive late.
    if (generation != m_generation)
        return;
    beginResetModel();
    m_entries = std::move(listing.entries);
    // Flags are made anew to match the entries. The current row and the anchor are still -1, since
    // choose() refuses every row while the list is empty.
    m_selected.assign(m_entries.size(), false);
    m_selectedFiles = 0;
    endResetModel();
    m_loading = false;
    emit loadingChanged();
    // The rows are set and loading ends even when the folder could not be read, so the user can
    // still go elsewhere.
    if (!listing.readable)
        setError(localizedFormat(QStringLiteral("fileChooser.unreadableFolder"), {displayPath(folder)}));
}

void FileChooserModel::setError(const QString &text)
{
    if (text == m_errorText)
        return;
    m_errorText = text;
    emit errorTextChanged();
}

QByteArray FileChooserModel::pathOf(int row) const
{
    // Uses the entry's native name, not the one displayed. The row must be valid; callers check it
    // first.
    return joined(m_folder, m_entries[size_t(row)].nativeName);
}

} // namespace halvern
