#include "app/window/MainWindowModel.h"

#include "roleplay/setup/RoleplayModelPickerOptions.h"
#include "roleplay/setup/RoleplaySetupView.h"
#include "roleplay/store/RoleplayStore.h"

#include <QQmlEngine>

namespace halvern {

QString MainWindowModel::selectedStoryID() const
{
    if (!m_selection || m_selection->kind() != MacDestination::Kind::story)
        return {};
    return m_selection->storyID();
}

void MainWindowModel::selectStory(const QString &id)
{
    navigate(MacDestination::story(id));
}

QString MainWindowModel::roleplaySetupID() const
{
    return m_roleplaySetup ? m_roleplaySetup->id.toString(QUuid::WithoutBraces) : QString();
}

void MainWindowModel::requestStorySetup(bool storyMode)
{
    m_roleplaySetup = RoleplaySetupRequest{QUuid::createUuid(), storyMode, std::nullopt};
    emit roleplaySetupChanged();
}

void MainWindowModel::startStory(const QString &roleID)
{
    m_roleplaySetup = RoleplaySetupRequest{QUuid::createUuid(), true, roleID};
    emit roleplaySetupChanged();
}

void MainWindowModel::closeStorySetup()
{
    if (!m_roleplaySetup)
        return;
    m_roleplaySetup.reset();
    emit roleplaySetupChanged();
}

RoleplaySetupView *MainWindowModel::makeStorySetupView()
{
    if (!m_roleplaySetup)
        return nullptr;
    RoleplayStore &store = RoleplayStore::shared();
    auto *view = new RoleplaySetupView(store, RoleplayModelSource::of(store, *m_context), m_roleplaySetup->storyMode,
                                       m_roleplaySetup->roleID);
    QQmlEngine::setObjectOwnership(view, QQmlEngine::JavaScriptOwnership);
    return view;
}

void MainWindowModel::storyCreated(const QString &sessionID)
{
    selectStory(sessionID);
}

} // namespace halvern
