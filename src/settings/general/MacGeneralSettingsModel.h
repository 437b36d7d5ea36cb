#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace halvern {

class AppUpdater;
class ModelContext;
class PersonaLibraryModel;
class UserDefaults;

// The general pane: the preference rows it binds (written at once, no apply step), the live
// counts of conversations and generated media of the data space, the clear-all-data
// confirmation, the version text and the update switch.
class MacGeneralSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings window")
    Q_MOC_INCLUDE("settings/window/AppUpdater.h")
    Q_MOC_INCLUDE("settings/pages/PersonaLibraryModel.h")
    Q_PROPERTY(QString fontRowValue READ fontRowValue NOTIFY preferencesChanged)
    Q_PROPERTY(bool networkAccess READ networkAccess WRITE setNetworkAccess NOTIFY preferencesChanged)
    Q_PROPERTY(bool showsMascot READ showsMascot WRITE setShowsMascot NOTIFY preferencesChanged)
    Q_PROPERTY(QString newChatModel READ newChatModel WRITE setNewChatModel NOTIFY preferencesChanged)
    // 0 for "last", 1 for "server", -1 for any other stored text (neither option selected).
    Q_PROPERTY(int newChatModelIndex READ newChatModelIndex NOTIFY preferencesChanged)
    Q_PROPERTY(QString storageValue READ storageValue NOTIFY languageChanged)
    Q_PROPERTY(QString conversationCount READ conversationCount NOTIFY countsChanged)
    Q_PROPERTY(QString mediaCount READ mediaCount NOTIFY countsChanged)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(halvern::AppUpdater *updater READ updater CONSTANT)
    Q_PROPERTY(bool showingClearConfirmation READ showingClearConfirmation NOTIFY clearConfirmationChanged)
    Q_PROPERTY(QUrl privacyPolicyWebURL READ privacyPolicyWebURL CONSTANT)

public:
    MacGeneralSettingsModel(std::shared_ptr<ModelContext> context, UserDefaults &defaults, AppUpdater &updater,
                            QObject *parent = nullptr);

    QString fontRowValue() const;
    bool networkAccess() const;
    void setNetworkAccess(bool on);
    bool showsMascot() const;
    void setShowsMascot(bool on);
    QString newChatModel() const;
    void setNewChatModel(const QString &raw);
    int newChatModelIndex() const;
    QString storageValue() const;
    // Plain decimal digits, no grouping.
    QString conversationCount() const { return QString::number(m_conversationCount); }
    QString mediaCount() const { return QString::number(m_mediaCount); }
    QString versionText() const { return m_versionText; }
    void setVersionText(const QString &text) { m_versionText = text; }
    AppUpdater *updater() const { return &m_updater; }
    bool showingClearConfirmation() const { return m_showingClearConfirmation; }
    QUrl privacyPolicyWebURL() const;

    Q_INVOKABLE void requestClear();
    // The alert went away without clearing, however it was dismissed.
    Q_INVOKABLE void cancelClear();
    // The destructive button: clears every conversation and media record of the data space.
    Q_INVOKABLE void confirmClear();
    // The persona page over the same data space, owned by the caller (QML).
    Q_INVOKABLE halvern::PersonaLibraryModel *makePersonaLibraryModel() const;

signals:
    void preferencesChanged();
    void languageChanged();
    void countsChanged();
    void clearConfirmationChanged();

private:
    void recount();
    void onDefaultChanged(const QString &key);

    std::shared_ptr<ModelContext> m_context;
    UserDefaults &m_defaults;
    AppUpdater &m_updater;
    qsizetype m_conversationCount = 0;
    qsizetype m_mediaCount = 0;
    QString m_versionText;
    bool m_showingClearConfirmation = false;
};

} // namespace halvern
