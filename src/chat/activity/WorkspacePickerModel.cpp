/*
 * Serves a folder menu from the conversation of the current view. The folder is not cached here:
 * its getters read the path from the conversation record on every call, and the record's change
 * signal is passed on as folderChanged to make bindings read again. Picking and clearing both end
 * in setPath, which writes to the record and then saves the view's context.
 */
#include "WorkspacePickerModel.h"

#include "ChatView.h"

#include "model/persistence/PersistenceController.h"
#include "model/records/ConversationRecord.h"
#include "model/store/ModelContext.h"
#include "platform/desktop/FileRevealer.h"
#include "platform/i18n/Localization.h"

#include <QDir>
#include <QFileInfo>

namespace halvern {

WorkspacePickerModel::WorkspacePickerModel(QObject *parent) : QObject(parent)
{
    // The label and tooltip depend on the folder and, through the "no folder" text, on the
    // language, so both sources lead to textsChanged.
    connect(this, &WorkspacePickerModel::folderChanged, this, &WorkspacePickerModel::textsChanged);
    connect(&LanguageObserver::shared(), &LanguageObserver::languageChanged, this, &WorkspacePickerModel::textsChanged);
}

void WorkspacePickerModel::setView(ChatView *view)
{
    if (m_view == view)
        return;
    // This must run before m_view is replaced, because conversation() looks the record up through
    // m_view; afterwards the old record could no longer be reached and would keep signalling here.
    if (ConversationRecord *old = conversation())
        disconnect(old, nullptr, this, nullptr);
    m_view = view;
    if (ConversationRecord *record = conversation())
        connect(record, &ConversationRecord::workspacePathChanged, this, &WorkspacePickerModel::folderChanged);
    emit viewChanged();
    emit folderChanged();
}

ConversationRecord *WorkspacePickerModel::conversation() const
{
    return m_view ? m_view->conversation() : nullptr;
}

void WorkspacePickerModel::setChoosing(bool value)
{
    if (m_choosing == value)
        return;
    m_choosing = value;
    emit choosingChanged();
}

std::optional<QString> WorkspacePickerModel::workspacePath() const
{
    const ConversationRecord *record = conversation();
    std::optional<QString> path = record ? record->workspacePath() : std::nullopt;
    if (path && path->isEmpty())
        return std::nullopt;
    return path;
}

QString WorkspacePickerModel::lastPathComponent(const QString &path)
{
    // Cleaning drops a trailing "/", so "/srv/app/" gives "app" instead of an empty last section.
    // The root has nothing after its "/" and is returned whole.
    const QString clean = QDir::cleanPath(path);
    if (clean == QLatin1String("/"))
        return clean;
    return clean.section(QLatin1Char('/'), -1);
}

std::optional<QString> WorkspacePickerModel::folderName() const
{
    const std::optional<QString> path = workspacePath();
    if (!path)
        return std::nullopt;
    return lastPathComponent(*path);
}

QString WorkspacePickerModel::labelText() const
{
    return folderName().value_or(localized(QStringLiteral("workspace.none")));
}

QString WorkspacePickerModel::toolTip() const
{
    return workspacePath().value_or(localized(QStringLiteral("workspace.none")));
}

QStringList WorkspacePickerModel::menuItems() const
{
    QStringList items{QStringLiteral("choose")};
    if (hasFolder())
        items << QStringLiteral("reveal") << QStringLiteral("divider") << QStringLiteral("clear");
    return items;
}

QUrl WorkspacePickerModel::startFolder() const
{
    const std::optional<QString> path = workspacePath();
    // A stored path may name a folder that has since been removed, or a plain file; both fall back
    // to the home folder.
    if (path && QFileInfo(*path).isDir())
        return QUrl::fromLocalFile(*path);
    return QUrl::fromLocalFile(QDir::homePath());
}

bool WorkspacePickerModel::revealFolder(const QString &path)
{
    return FileRevealer::reveal(path);
}

void WorkspacePickerModel::clearFolder()
{
    setPath(std::nullopt);
}

void WorkspacePickerModel::folderPicked(const QUrl &url)
{
    setChoosing(false);
    if (!url.isValid() || !url.isLocalFile())
        return;
    QString path = url.toLocalFile();
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return;
    // "/srv/app//" becomes "/srv/app"; the size check keeps the root "/" from being cut to an
    // empty path, which would count as no folder.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    setPath(path);
}

void WorkspacePickerModel::setPath(const std::optional<QString> &path)
{
    ConversationRecord *record = conversation();
    if (!record)
        return;
    // No folderChanged is emitted here: the refresh comes from the record's workspacePathChanged,
    // connected in setView.
    record->setWorkspacePath(path);
    // A failure is logged and rolled back there; the picker reports nothing.
    if (m_view->modelContext())
        PersistenceController::save(*m_view->modelContext());
}

} // namespace halvern
