#pragma once

#include "roleplay/RoleCard.h"
#include "roleplay/RoleplaySession.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace halvern {

class RoleplayCharacterEditor;
class RoleplayMessageBubbleModel;
class RoleplayStore;

// One library character in full, looked up by id in the store on every change (nothing kept),
// with start story, edit (in the character editor's sheet), promote and delete. A fresh object
// per shown character.
class RoleplayCharacterDetailView : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_MOC_INCLUDE("roleplay/store/RoleplayStore.h")
    Q_MOC_INCLUDE("roleplay/views/RoleplayMessageBubbleModel.h")
    Q_MOC_INCLUDE("roleplay/editor/RoleplayCharacterEditor.h")
    Q_PROPERTY(halvern::RoleplayStore *store READ store WRITE setStore NOTIFY changed)
    Q_PROPERTY(QString roleID READ roleID WRITE setRoleID NOTIFY changed)
    Q_PROPERTY(bool exists READ exists NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString avatar READ avatar NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(QString genderKey READ genderKey NOTIFY changed)
    Q_PROPERTY(bool isBuiltin READ isBuiltin NOTIFY changed)
    Q_PROPERTY(bool isTemporary READ isTemporary NOTIFY changed)
    Q_PROPERTY(bool hasGreeting READ hasGreeting NOTIFY changed)
    Q_PROPERTY(halvern::RoleplayMessageBubbleModel *greetingBubble READ greetingBubble CONSTANT)
    // [{titleKey, symbol, text}] for the text cards that have text, in their fixed order.
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
    Q_PROPERTY(bool isDeleting READ isDeleting NOTIFY changed)
    Q_PROPERTY(bool isPromoting READ isPromoting NOTIFY changed)
    Q_PROPERTY(bool showingDeleteConfirm READ showingDeleteConfirm WRITE setShowingDeleteConfirm NOTIFY changed)
    Q_PROPERTY(bool showingEditor READ showingEditor WRITE setShowingEditor NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY changed)

public:
    explicit RoleplayCharacterDetailView(QObject *parent = nullptr);
    // Made in QML without a store: the app's own, taken once the properties are set.
    void classBegin() override {}
    void componentComplete() override;

    RoleplayStore *store() const;
    void setStore(RoleplayStore *store);
    QString roleID() const { return m_roleID; }
    void setRoleID(const QString &id);

    std::optional<RoleCard> role() const;
    bool exists() const { return role().has_value(); }
    QString name() const;
    QString avatar() const;
    QString description() const;
    QString genderKey() const;
    bool isBuiltin() const;
    bool isTemporary() const;
    bool hasGreeting() const;
    // The greeting as a story line of the character: made afresh each time it is asked for.
    std::optional<RoleplayMessage> greetingMessage() const;
    RoleplayMessageBubbleModel *greetingBubble() const { return m_greeting; }
    QVariantList cards() const;

    bool isDeleting() const { return m_isDeleting; }
    bool isPromoting() const { return m_isPromoting; }
    bool showingDeleteConfirm() const { return m_showingDeleteConfirm; }
    void setShowingDeleteConfirm(bool showing);
    bool showingEditor() const { return m_showingEditor; }
    void setShowingEditor(bool showing);
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }

    Q_INVOKABLE void startStory();
    // Opens the editor of this character: `showingEditor` and `editRequested`.
    Q_INVOKABLE void edit();
    // The editor of this character over this page's store, for the editor sheet.
    Q_INVOKABLE halvern::RoleplayCharacterEditor *makeEditor();
    // Turns the temporary character into a library character, then reloads the library; the
    // page follows what the reload brings.
    Q_INVOKABLE void promote();
    Q_INVOKABLE void askDelete() { setShowingDeleteConfirm(true); }
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void dismissError();
    QCoro::Task<> runPromote(QString id);
    QCoro::Task<> runDelete(QString id);

signals:
    void changed();
    void startStoryRequested(const QString &roleID);
    void editRequested(const QString &roleID);
    // A delete succeeded: a host that presented the page closes it.
    void dismissRequested();

private:
    void attach();
    void refreshGreeting();
    void finish(bool &flag, const std::optional<QString> &error);

    QPointer<RoleplayStore> m_store;
    QString m_roleID;
    RoleplayMessageBubbleModel *m_greeting;
    bool m_isDeleting = false;
    bool m_isPromoting = false;
    bool m_showingDeleteConfirm = false;
    bool m_showingEditor = false;
    std::optional<QString> m_errorMessage;
    QList<QMetaObject::Connection> m_storeConnections;
};

} // namespace halvern
