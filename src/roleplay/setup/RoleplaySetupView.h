#pragma once

#include "roleplay/RoleplayEnums.h"
#include "roleplay/RoleplaySession.h"
#include "roleplay/setup/RoleplayModelPickerOptions.h"
#include "roleplay/setup/RoleplayRolePicker.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace halvern {

class RoleplayStore;

// The new-story form: the characters, the player, scenario, world, mode, models and title of a
// story still to be made, and Start, which asks the library store to create it. Everything
// shown is derived from this state and the store on every change.
class RoleplaySetupView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by the main window for a story setup request")
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(QString scenario READ scenario WRITE setScenario NOTIFY changed)
    Q_PROPERTY(QString worldInfo READ worldInfo WRITE setWorldInfo NOTIFY changed)
    Q_PROPERTY(bool storyMode READ storyMode WRITE setStoryMode NOTIFY changed)
    Q_PROPERTY(QString replyStrategy READ replyStrategyRaw WRITE setReplyStrategyRaw NOTIFY changed)
    Q_PROPERTY(QStringList aiRoleIDs READ aiRoleIDs WRITE setAIRoleIDs NOTIFY changed)
    Q_PROPERTY(QString model READ model WRITE setModel NOTIFY changed)
    // "" stands for no narrator model, the same as the character model.
    Q_PROPERTY(QString narratorModel READ narratorModelText WRITE setNarratorModelText NOTIFY changed)
    Q_PROPERTY(bool isCreating READ isCreating NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorTextValue NOTIFY changed)
    Q_PROPERTY(bool showingDiscardConfirm READ showingDiscardConfirm WRITE setShowingDiscardConfirm NOTIFY changed)
    Q_PROPERTY(QVariantList selectedRoleRows READ selectedRoleRows NOTIFY changed)
    Q_PROPERTY(QString defaultTitle READ defaultTitle NOTIFY changed)
    Q_PROPERTY(QString titlePrompt READ titlePrompt NOTIFY changed)
    Q_PROPERTY(bool hasDraftText READ hasDraftText NOTIFY changed)
    Q_PROPERTY(bool canStart READ canStart NOTIFY changed)
    Q_PROPERTY(QString playerName READ playerName NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(bool libraryEmpty READ libraryEmpty NOTIFY changed)
    Q_PROPERTY(bool isLoadingLibrary READ isLoadingLibrary NOTIFY changed)
    Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
    Q_PROPERTY(bool hasModels READ hasModels NOTIFY changed)
    Q_PROPERTY(QVariantList modelRows READ modelRows NOTIFY changed)
    Q_PROPERTY(QVariantList narratorRows READ narratorRows NOTIFY changed)
    Q_PROPERTY(RoleplayRolePicker *aiPicker READ aiPicker CONSTANT)
    Q_PROPERTY(RoleplayRolePicker *playerPicker READ playerPicker CONSTANT)

public:
    static constexpr int aiLimit = 7;

    // What Start sends: the title, the model and the story configuration.
    struct Creation {
        QString title;
        QString model;
        JSONObject config;
    };

    RoleplaySetupView(RoleplayStore &store, RoleplayModelSource models, bool storyMode,
                      const std::optional<QString> &roleID = std::nullopt, QObject *parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QString scenario() const { return m_scenario; }
    void setScenario(const QString &scenario);
    QString worldInfo() const { return m_worldInfo; }
    void setWorldInfo(const QString &worldInfo);
    bool storyMode() const { return m_storyMode; }
    void setStoryMode(bool storyMode);
    RoleplayReplyStrategy replyStrategy() const { return m_replyStrategy; }
    void setReplyStrategy(RoleplayReplyStrategy strategy);
    QString replyStrategyRaw() const { return RoleplayEnum::rawValue(m_replyStrategy); }
    void setReplyStrategyRaw(const QString &raw);
    std::optional<QString> playerRoleID() const { return m_playerRoleID; }
    // A chosen player stops being one of the AI characters.
    void setPlayerRoleID(const std::optional<QString> &id);
    QStringList aiRoleIDs() const { return m_aiRoleIDs; }
    void setAIRoleIDs(const QStringList &ids);
    QString model() const { return m_model; }
    void setModel(const QString &model);
    std::optional<QString> narratorModel() const { return m_narratorModel; }
    void setNarratorModel(const std::optional<QString> &model);
    QString narratorModelText() const { return m_narratorModel.value_or(QString()); }
    void setNarratorModelText(const QString &model);
    bool isCreating() const { return m_isCreating; }
    std::optional<QString> errorText() const { return m_errorText; }
    QString errorTextValue() const { return m_errorText.value_or(QString()); }
    bool showingDiscardConfirm() const { return m_showingDiscardConfirm; }
    void setShowingDiscardConfirm(bool showing);

    QList<ModelOption> modelOptions() const;
    QList<RoleCard> availableAIRoles() const;
    QList<RoleCard> selectedAIRoles() const;
    QVariantList selectedRoleRows() const;
    QString defaultTitle() const;
    QString titlePrompt() const;
    bool hasDraftText() const;
    bool canStart() const;
    QString playerName() const;
    QString countText() const;
    bool libraryEmpty() const;
    bool isLoadingLibrary() const;
    QString loadError() const;
    bool hasModels() const { return !modelOptions().isEmpty(); }
    QVariantList modelRows() const;
    QVariantList narratorRows() const;
    RoleplayRolePicker *aiPicker() const { return m_aiPicker; }
    RoleplayRolePicker *playerPicker() const { return m_playerPicker; }

    // What Start would send now; none while Start is not possible.
    std::optional<Creation> creation() const;

    // Loads the library, drops chosen characters it no longer holds and picks the default model.
    QCoro::Task<> appear();
    Q_INVOKABLE void runAppear();
    // Creates the story; `created` follows with the new story, then `closeRequested`.
    Q_INVOKABLE void start();
    // Closes at once without draft text, else asks through the discard confirmation.
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void removeRole(const QString &id);
    Q_INVOKABLE void dismissError();

signals:
    void changed();
    void created(const QString &sessionID);
    void closeRequested();

private:
    void syncPickers();
    void finishCreate(const std::optional<RoleplaySession> &session, const std::optional<QString> &error);

    RoleplayStore &m_store;
    RoleplayModelSource m_models;
    QString m_title;
    QString m_scenario;
    QString m_worldInfo;
    bool m_storyMode;
    RoleplayReplyStrategy m_replyStrategy = RoleplayReplyStrategy::smart;
    std::optional<QString> m_playerRoleID;
    QStringList m_aiRoleIDs;
    QString m_model;
    std::optional<QString> m_narratorModel;
    bool m_isCreating = false;
    std::optional<QString> m_errorText;
    bool m_showingDiscardConfirm = false;
    RoleplayRolePicker *m_aiPicker;
    RoleplayRolePicker *m_playerPicker;

public:
    // The session handed to `created`, kept for the opener.
    std::optional<RoleplaySession> createdSession;
};

} // namespace halvern
