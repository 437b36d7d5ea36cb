/*
 * Turns the permission mode and saved rules of a view's conversation into menu entries and label
 * values, and writes the user's choices back. No copy of the mode is kept: getters reach the
 * record through the view on each read, and the record's own signals are forwarded so bindings
 * read again. A choice enters through select(), which either raises a confirmation flag or goes on
 * to apply(); apply() and clearRules() change the record before save() writes its context.
 */
#include "PermissionModeMenuModel.h"

#include "ChatView.h"

#include "model/persistence/PersistenceController.h"
#include "model/records/ConversationRecord.h"
#include "model/store/ModelContext.h"
#include "platform/i18n/Localization.h"

#include <QVariantMap>

namespace halvern {

PermissionModeMenuModel::PermissionModeMenuModel(QObject *parent) : QObject(parent)
{
    // The clear item's text is formatted here, so it follows the display language.
    connect(&LanguageObserver::shared(), &LanguageObserver::languageChanged, this, &PermissionModeMenuModel::rulesChanged);
}

void PermissionModeMenuModel::setView(ChatView *view)
{
    if (m_view == view)
        return;
    // conversation() goes through m_view, so the old record has to be released before m_view is
    // replaced below; afterwards the same call would return the new view's record.
    if (ConversationRecord *old = conversation())
        disconnect(old, nullptr, this, nullptr);
    m_view = view;
    if (ConversationRecord *record = conversation()) {
        // A rolled-back save restores the stored values through the same signals.
        connect(record, &ConversationRecord::permissionModeChanged, this, &PermissionModeMenuModel::modeChanged);
        connect(record, &ConversationRecord::permissionRulesChanged, this, &PermissionModeMenuModel::rulesChanged);
    }
    // Mode and rules are both derived from the view, so their bindings have to be read again even
    // though neither record has signalled a change.
    emit viewChanged();
    emit modeChanged();
    emit rulesChanged();
}

ConversationRecord *PermissionModeMenuModel::conversation() const
{
    return m_view ? m_view->conversation() : nullptr;
}

AgentPermissionMode PermissionModeMenuModel::mode() const
{
    const ConversationRecord *record = conversation();
    return record ? record->permissionMode() : AgentPermissionMode::manual;
}

QString PermissionModeMenuModel::titleKeyOf(AgentPermissionMode mode)
{
    return QStringLiteral("agent.mode.") + rawValue(mode);
}

QString PermissionModeMenuModel::symbolOf(AgentPermissionMode mode)
{
    // Without a default label, a compiler that warns about unhandled enumerators can point out a
    // mode added later; the empty string below is for a value outside the enumeration.
    switch (mode) {
    case AgentPermissionMode::manual: return QStringLiteral("hand.raised");
    case AgentPermissionMode::acceptEdits: return QStringLiteral("pencil.and.list.clipboard");
    case AgentPermissionMode::plan: return QStringLiteral("list.bullet.clipboard");
    case AgentPermissionMode::bypass: return QStringLiteral("exclamationmark.shield.fill");
    case AgentPermissionMode::fullTrust: return QStringLiteral("exclamationmark.octagon.fill");
    }
    return {};
}

QString PermissionModeMenuModel::tone() const
{
    switch (mode()) {
    case AgentPermissionMode::fullTrust: return QStringLiteral("fullTrust");
    case AgentPermissionMode::bypass: return QStringLiteral("bypass");
    // manual, acceptEdits and plan end here, as would any mode added without a case of its own.
    default: return QStringLiteral("plain");
    }
}

QVariantList PermissionModeMenuModel::items() const
{
    const AgentPermissionMode current = mode();
    QVariantList out;
    for (AgentPermissionMode each : allCases<AgentPermissionMode>()) {
        const QString titleKey = titleKeyOf(each);
        out.append(QVariantMap{
            {QStringLiteral("mode"), rawValue(each)},
            {QStringLiteral("titleKey"), titleKey},
            {QStringLiteral("detailKey"), titleKey + QStringLiteral(".detail")},
            {QStringLiteral("symbol"), each == current ? QStringLiteral("checkmark") : symbolOf(each)},
            {QStringLiteral("current"), each == current},
        });
    }
    return out;
}

int PermissionModeMenuModel::ruleCount() const
{
    const ConversationRecord *record = conversation();
    return record ? int(record->permissionRules().size()) : 0;
}

QString PermissionModeMenuModel::clearRulesText() const
{
    return localizedFormat(QStringLiteral("agent.rules.clearCount"), {qlonglong(ruleCount())});
}

void PermissionModeMenuModel::setConfirmingBypass(bool value)
{
    if (m_confirmingBypass == value)
        return;
    m_confirmingBypass = value;
    emit confirmingBypassChanged();
}

void PermissionModeMenuModel::setConfirmingFullTrust(bool value)
{
    if (m_confirmingFullTrust == value)
        return;
    m_confirmingFullTrust = value;
    emit confirmingFullTrustChanged();
}

void PermissionModeMenuModel::select(const QString &mode)
{
    if (const std::optional<AgentPermissionMode> chosen = fromRawValue<AgentPermissionMode>(mode))
        select(*chosen);
}

// A chosen mode that differs from the current one and is bypass or fullTrust only raises its flag
// and returns, so the record stays as it was until apply() is called. With acceptEdits stored,
// choosing bypass sets confirmingBypass; with bypass stored, choosing bypass skips the question
// and stores it again.
void PermissionModeMenuModel::select(AgentPermissionMode chosen)
{
    if (chosen != mode()) {
        if (chosen == AgentPermissionMode::bypass) {
            setConfirmingBypass(true);
            return;
        }
        if (chosen == AgentPermissionMode::fullTrust) {
            setConfirmingFullTrust(true);
            return;
        }
    }
    apply(chosen);
}

void PermissionModeMenuModel::apply(const QString &mode)
{
    if (const std::optional<AgentPermissionMode> chosen = fromRawValue<AgentPermissionMode>(mode))
        apply(*chosen);
}

// The question is raised in select() alone: this stores bypass and fullTrust as readily as the
// other modes.
void PermissionModeMenuModel::apply(AgentPermissionMode chosen)
{
    ConversationRecord *record = conversation();
    if (!record)
        return;
    record->setPermissionMode(chosen);
    save();
}

void PermissionModeMenuModel::clearRules()
{
    ConversationRecord *record = conversation();
    if (!record)
        return;
    record->setPermissionRules({});
    save();
}

void PermissionModeMenuModel::save()
{
    // A failure is logged and rolled back there; the label then follows the restored value.
    if (m_view && m_view->modelContext())
        PersistenceController::save(*m_view->modelContext());
}

} // namespace halvern
