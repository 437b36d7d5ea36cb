#pragma once

#include "model/values/ModelOption.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace halvern {

class ChatView;
class ProviderRecord;

// The model and reasoning menus of a conversation (the controls row and the start page) and the
// answer to the model-switch question: what the menus list and check, the capsule's title, and
// what a pick does. The state is the screen's; this only reads and changes it. Main thread only.
class ModelMenus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ChatView.h")
    Q_PROPERTY(halvern::ChatView *view READ view WRITE setView NOTIFY viewChanged)
    // One entry per chat provider: {id, name, models: [{id, name, checked}]}.
    Q_PROPERTY(QVariantList providers READ providers NOTIFY changed)
    Q_PROPERTY(bool hasProviders READ hasProviders NOTIFY changed)
    // The conversation's provider record (for its symbol), or null.
    Q_PROPERTY(QObject *currentProvider READ currentProviderObject NOTIFY changed)
    Q_PROPERTY(QString modelMenuTitle READ modelMenuTitle NOTIFY changed)
    Q_PROPERTY(bool showsReasoningMenu READ showsReasoningMenu NOTIFY changed)
    // One entry per level in declaration order: {raw, key, checked}.
    Q_PROPERTY(QVariantList reasoningLevels READ reasoningLevels NOTIFY changed)
    Q_PROPERTY(QString reasoningKey READ reasoningKey NOTIFY changed)
    Q_PROPERTY(bool hasSwitchCandidate READ hasSwitchCandidate NOTIFY switchCandidateChanged)

public:
    // How a model name shows in the capsule: the part after the last "/" when there is one.
    static QString displayedModelName(const QString &name);
    // The localisation key of a reasoning level's raw value.
    static QString reasoningKeyFor(const QString &raw);

    explicit ModelMenus(QObject *parent = nullptr);

    ChatView *view() const { return m_view; }
    void setView(ChatView *view);

    QVariantList providers() const { return m_providers; }
    bool hasProviders() const { return !m_providers.isEmpty(); }
    ProviderRecord *currentProvider() const;
    QObject *currentProviderObject() const;
    // The current model's shown name, else the localised "choose a model" text.
    QString modelMenuTitle() const;
    bool showsReasoningMenu() const;
    QVariantList reasoningLevels() const;
    QString reasoningKey() const;
    bool hasSwitchCandidate() const;

    // A model item's action. A model without image input while attachments wait and the
    // service's media upload is unavailable asks first; anything else switches at once.
    void pickModel(ProviderRecord *provider, const ModelOption &model);
    // The same by ids, from QML; ids that no longer name a chat provider's model do nothing.
    Q_INVOKABLE void pickModel(const QString &providerID, const QString &modelID);
    Q_INVOKABLE void pickReasoning(const QString &raw);

    // The answers to the switch question. Each ends the question; without one they do nothing.
    Q_INVOKABLE void switchModelClearingAttachments();
    Q_INVOKABLE void switchModelKeepingAttachments();
    Q_INVOKABLE void cancelModelSwitch();

signals:
    void viewChanged();
    void changed();
    void switchCandidateChanged();

private:
    void refresh();
    QVariantList buildProviders() const;
    void applyCandidate(bool clearAttachments);

    // Everything the menus draw, so that a save that changed none of it redraws nothing.
    struct Shown {
        QVariantList providers;
        QString title;
        bool showsReasoning = false;
        QString reasoningKey;
        QObject *provider = nullptr;
        QString providerLook; // what the provider's symbol is chosen from
        bool operator==(const Shown &) const = default;
    };

    QPointer<ChatView> m_view;
    QVariantList m_providers;
    std::optional<Shown> m_shown;
};

} // namespace halvern
