#include "ui/files/FileChooserModel.h"

#include "platform/async/WorkerPool.h"
#include "platform/i18n/Localization.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace halvern {

FileChooserModel::FileChooserModel(QObject *parent) : QAbstractListModel(parent), m_folder(QDir::homePath())
{
}

void FileChooserModel::componentComplete()
{
    m_complete = true;
    reload();
}

void FileChooserModel::setFolder(const QUrl &folder)
{
    const QString path = folder.isLocalFile() ? folder.toLocalFile() : folder.toString();
    if (!path.isEmpty() && QDir::cleanPath(path) != m_folder)
        openFolder(path);
}

void FileChooserModel::setProposedName(const QString &name)
{
    if (name == m_proposedName)
        return;
    m_proposedName = name;
    emit shownPathChanged();
}

QString FileChooserModel::shownPath() const
{
    return m_folder.endsWith(u'/') ? m_folder + m_proposedName : m_folder + u'/' + m_proposedName;
}

void FileChooserModel::setMode(Mode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    emit modeChanged();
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
    if (!selectedFiles().isEmpty())
        return true;
    return m_current >= 0 && m_selected[size_t(m_current)] && m_entries[size_t(m_current)].isFolder;
}

QList<QUrl> FileChooserModel::selectedFiles() const
{
    QList<QUrl> files;
    for (size_t row = 0; row < m_entries.size(); ++row)
        if (m_selected[row] && !m_entries[row].isFolder)
            files << QUrl::fromLocalFile(pathOf(int(row)));
    return files;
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

void FileChooserModel::choose(int row, int modifiers)
{
    if (row < 0 || row >= int(m_entries.size()))
        return;
    std::vector<bool> selected(m_entries.size(), false);
    if (severalFiles() && (modifiers & Qt::ShiftModifier) && m_anchor >= 0) {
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
    if (m_mode == SaveFile && !m_entries[size_t(row)].isFolder)
        setProposedName(m_entries[size_t(row)].name);
    for (size_t each = 0; each < selected.size(); ++each)
        if (selected[each] != m_selected[each]) {
            m_selected[each] = selected[each];
            emit dataChanged(index(int(each)), index(int(each)), {SelectedRole});
        }
    emit selectionChanged();
}

void FileChooserModel::activate(int row)
{
    if (row < 0 || row >= int(m_entries.size()))
        return;
    if (m_entries[size_t(row)].isFolder)
        openFolder(pathOf(row));
    else
        emit chosen({QUrl::fromLocalFile(pathOf(row))});
}

void FileChooserModel::acceptSelection()
{
    const QList<QUrl> files = selectedFiles();
    if (!files.isEmpty())
        emit chosen(files);
    else if (canAccept())
        activate(m_current);
}

void FileChooserModel::accept(const QString &fieldText)
{
    if (fieldText != shownPath())
        enterPath(fieldText);
    else if (m_mode == SaveFile)
        enterPath(shownPath());
    else
        acceptSelection();
}

void FileChooserModel::goUp()
{
    QDir dir(m_folder);
    if (dir.cdUp())
        openFolder(dir.path());
}

bool FileChooserModel::enterPath(const QString &text)
{
    QString path = text.trimmed();
    if (path.isEmpty())
        return false;
    if (path == u'~' || path.startsWith(QStringLiteral("~/")))
        path = QDir::homePath() + path.mid(1);
    else if (path.startsWith(QStringLiteral("file://")))
        path = QUrl(path).toLocalFile();
    path = QDir::cleanPath(QDir(m_folder).absoluteFilePath(path));
    const QFileInfo info(path);
    if (info.isDir()) {
        openFolder(path);
        return true;
    }
    const bool newFileToSave = m_mode == SaveFile && !info.exists() && QFileInfo(info.path()).isDir();
    if (info.isFile() || newFileToSave) {
        setError({});
        emit chosen({QUrl::fromLocalFile(path)});
        return true;
    }
    setError(localizedFormat(QStringLiteral("fileChooser.noSuchPath"), {path}));
    return false;
}

void FileChooserModel::openFolder(const QString &path)
{
    m_folder = QDir::cleanPath(path);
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
    m_entries.clear();
    m_selected.clear();
    m_current = m_anchor = -1;
    endResetModel();
    emit selectionChanged();
    setError({});
    const int generation = ++m_generation;
    if (!m_loading) {
        m_loading = true;
        emit loadingChanged();
    }
    auto *watcher = new QFutureWatcher<FolderListing>(this);
    const QString folder = m_folder;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, folder] {
        watcher->deleteLater();
        takeListing(generation, folder, watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(&workerPool(), listFolder, folder, patternsOfNameFilters(m_nameFilters)));
}

void FileChooserModel::takeListing(int generation, const QString &folder, FolderListing listing)
{
    // Only the listing of the folder shown counts; an earlier one may arrive late.
    if (generation != m_generation)
        return;
    beginResetModel();
    m_entries = std::move(listing.entries);
    m_selected.assign(m_entries.size(), false);
    endResetModel();
    m_loading = false;
    emit loadingChanged();
    if (!listing.readable)
        setError(localizedFormat(QStringLiteral("fileChooser.unreadableFolder"), {folder}));
}

void FileChooserModel::setError(const QString &text)
{
    if (text == m_errorText)
        return;
    m_errorText = text;
    emit errorTextChanged();
}

QString FileChooserModel::pathOf(int row) const
{
    return QDir(m_folder).filePath(m_entries[size_t(row)].name);
}

} // namespace halvern
