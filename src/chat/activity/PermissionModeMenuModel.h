#pragma once

#include "model/values/AgentPermission.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace halvern {

class ChatView;
class ConversationRecord;

// The permission mode menu of a code-mode conversation: shows the conversation's stored mode,
// sets it (asking first for the two modes that skip prompts) and clears the saved rules. Every
// change is saved at once; a running turn keeps the mode it started with. Main thread only.
class PermissionModeMenuModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ChatView.h")
    Q_PROPERTY(halvern::ChatView *view READ view WRITE setView NOTIFY viewChanged)
    // The conversation's mode as its raw value, with its title key and symbol for the label.
    Q_PROPERTY(QString mode READ modeRaw NOTIFY modeChanged)
    Q_PROPERTY(QString titleKey READ titleKey NOTIFY modeChanged)
    Q_PROPERTY(QString symbol READ symbol NOTIFY modeChanged)
    // How the label is coloured: "fullTrust" (white on red), "bypass" (red on faint red) or
    // "plain".
    Q_PROPERTY(QString tone READ tone NOTIFY modeChanged)
    // One entry per mode in declaration order: mode, titleKey, detailKey, symbol (a checkmark
    // for the current mode), current.
    Q_PROPERTY(QVariantList items READ items NOTIFY modeChanged)
    Q_PROPERTY(int ruleCount READ ruleCount NOTIFY rulesChanged)
    // The clear item's text, with the number of saved rules.
    Q_PROPERTY(QString clearRulesText READ clearRulesText NOTIFY rulesChanged)
    Q_PROPERTY(bool confirmingBypass READ confirmingBypass WRITE setConfirmingBypass NOTIFY confirmingBypassChanged)
    Q_PROPERTY(bool confirmingFullTrust READ confirmingFullTrust WRITE setConfirmingFullTrust NOTIFY confirmingFullTrustChanged)

public:
    explicit PermissionModeMenuModel(QObject *parent = nullptr);

    ChatView *view() const { return m_view; }
    void setView(ChatView *view);

    // The stored mode of the view's conversation; manual without one.
    AgentPermissionMode mode() const;
    QString modeRaw() const { return rawValue(mode()); }
    QString titleKey() const { return titleKeyOf(mode()); }
    QString symbol() const { return symbolOf(mode()); }
    QString tone() const;
    QVariantList items() const;
    int ruleCount() const;
    QString clearRulesText() const;
    bool confirmingBypass() const { return m_confirmingBypass; }
    void setConfirmingBypass(bool value);
    bool confirmingFullTrust() const { return m_confirmingFullTrust; }
    void setConfirmingFullTrust(bool value);

    static QString titleKeyOf(AgentPermissionMode mode);
    static QString symbolOf(AgentPermissionMode mode);

    // A mode item: a prompt-skipping mode other than the current one asks first; every other
    // choice is applied at once. An unknown raw value does nothing.
    Q_INVOKABLE void select(const QString &mode);
    void select(AgentPermissionMode mode);
    // Stores the mode on the conversation and saves.
    Q_INVOKABLE void apply(const QString &mode);
    void apply(AgentPermissionMode mode);
    // Removes every saved rule of the conversation and saves.
    Q_INVOKABLE void clearRules();

signals:
    void viewChanged();
    void modeChanged();
    void rulesChanged();
    void confirmingBypassChanged();
    void confirmingFullTrustChanged();

private:
    ConversationRecord *conversation() const;
    void save();

    QPointer<ChatView> m_view;
    bool m_confirmingBypass = false;
    bool m_confirmingFullTrust = false;
};

} // namespace halvern
