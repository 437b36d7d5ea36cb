/*
 * Turns the state of a chat view into what the model and reasoning menus show, and menu picks into
 * calls on that view. setView connects to the view, its model context and its conversation;
 * provider, model and reasoning changes lead to refresh, which rebuilds the provider list and
 * emits changed when its snapshot differs from the last one. A pick either switches the model at
 * once or stores a candidate in the view, which an answer method later applies or drops.
 */
#include "ModelMenus.h"

#include "ChatView.h"

#include "model/persistence/PersistenceController.h"
#include "model/records/ConversationRecord.h"
#include "model/records/ProviderRecord.h"
#include "model/store/ModelContext.h"
#include "model/values/RawEnum.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"

#include <QVariantMap>

namespace halvern {

namespace {

// pickModel parses this form back with QUuid, which accepts a missing brace pair and either letter
// case.
QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

// For "org/tiny-7b" the last slash is at 3, and the text from 4 on, "tiny-7b", is returned. A name
// that ends in a slash is returned whole, as nothing would be left to show.
QString ModelMenus::displayedModelName(const QString &name)
{
    const qsizetype slash = name.lastIndexOf(u'/');
    if (slash < 0 || slash == name.size() - 1)
        return name;
    return name.mid(slash + 1);
}

QString ModelMenus::reasoningKeyFor(const QString &raw)
{
    return QStringLiteral("reasoning.") + raw;
}

ModelMenus::ModelMenus(QObject *parent) : QObject(parent) {}

void ModelMenus::setView(ChatView *view)
{
    if (m_view == view)
        return;
    // The conversation and the context send signals of their own, so disconnecting the view alone
    // would leave them calling refresh after the view was replaced.
    if (m_view) {
        disconnect(m_view, nullptr, this, nullptr);
        if (m_view->conversation())
            disconnect(m_view->conversation(), nullptr, this, nullptr);
        if (ModelContext *context = m_view->modelContext().get())
            disconnect(context, nullptr, this, nullptr);
    }
    m_view = view;
    if (m_view) {
        connect(m_view, &ChatView::modelSwitchCandidateChanged, this, &ModelMenus::switchCandidateChanged);
        // Provider records change through saves (the settings) or go back through rollbacks.
        if (ModelContext *context = m_view->modelContext().get()) {
            connect(context, &ModelContext::didSave, this, [this, context] {
                // Saves that wrote no provider record are skipped; the conversation's own changes
                // arrive through the connections below.
                if (context->lastSaveWrote(ProviderRecord::entity()))
                    refresh();
            });
            connect(context, &ModelContext::didRollback, this, &ModelMenus::refresh);
        }
        if (ConversationRecord *conversation = m_view->conversation()) {
            connect(conversation, &ConversationRecord::providerIDChanged, this, &ModelMenus::refresh);
            connect(conversation, &ConversationRecord::modelIDChanged, this, &ModelMenus::refresh);
            connect(conversation, &ConversationRecord::reasoningRawChanged, this, &ModelMenus::refresh);
        }
    }
    // With no earlier snapshot to equal, refresh emits changed for the new view even if both views
    // look alike.
    m_shown.reset();
    refresh();
    emit viewChanged();
    emit switchCandidateChanged();
}

void ModelMenus::refresh()
{
    m_providers = buildProviders();
    Shown shown{m_providers, modelMenuTitle(), showsReasoningMenu(), reasoningKey(), currentProvider(), {}};
    // Editing a provider record leaves its pointer the same, so the snapshot also holds the fields
    // its symbol depends on: a new base URL alone then makes it differ. The line breaks keep
    // neighbouring fields from running together.
    if (const ProviderRecord *provider = currentProvider())
        shown.providerLook = provider->iconURL().value_or(QString()) + u'\n' + provider->baseURL() + u'\n' + provider->kindRaw();
    if (m_shown == shown)
        return;
    m_shown = std::move(shown);
    emit changed();
}

QVariantList ModelMenus::buildProviders() const
{
    QVariantList out;
    if (!m_view || !m_view->conversation())
        return out;
    const ConversationRecord *conversation = m_view->conversation();
    for (const ProviderRecord *provider : m_view->chatProviders()) {
        // Two providers can list the same model id, so a check mark needs the provider and the
        // model to match.
        const bool current = conversation->providerID() == provider->id();
        QVariantList models;
        for (const ModelOption &model : provider->models())
            models.append(QVariantMap{{QStringLiteral("id"), model.id},
                                      {QStringLiteral("name"), model.name},
                                      {QStringLiteral("checked"), current && model.id == conversation->modelID()}});
        out.append(QVariantMap{{QStringLiteral("id"), idText(provider->id())},
                               {QStringLiteral("name"), provider->name()},
                               {QStringLiteral("models"), models}});
    }
    return out;
}

ProviderRecord *ModelMenus::currentProvider() const
{
    return m_view ? m_view->currentProvider() : nullptr;
}

QObject *ModelMenus::currentProviderObject() const
{
    return currentProvider();
}

QString ModelMenus::modelMenuTitle() const
{
    const std::optional<ModelOption> model = m_view ? m_view->currentModel() : std::nullopt;
    if (!model)
        return localized(QStringLiteral("chat.menu.selectModel"));
    return displayedModelName(model->name);
}

bool ModelMenus::showsReasoningMenu() const
{
    const std::optional<ModelOption> model = m_view ? m_view->currentModel() : std::nullopt;
    return model && model->supportsReasoning;
}

QVariantList ModelMenus::reasoningLevels() const
{
    const QString current = m_view && m_view->conversation() ? rawValue(m_view->conversation()->reasoning()) : QString();
    QVariantList out;
    for (ReasoningLevel level : allCases<ReasoningLevel>()) {
        const QString raw = rawValue(level);
        out.append(QVariantMap{{QStringLiteral("raw"), raw},
                               {QStringLiteral("key"), reasoningKeyFor(raw)},
                               {QStringLiteral("checked"), raw == current}});
    }
    return out;
}

QString ModelMenus::reasoningKey() const
{
    if (!m_view || !m_view->conversation())
        return {};
    return reasoningKeyFor(rawValue(m_view->conversation()->reasoning()));
}

bool ModelMenus::hasSwitchCandidate() const
{
    return m_view && m_view->modelSwitchCandidate().has_value();
}

// The question needs three things at once: a model without image input, waiting attachments and no
// service media. With 2 attachments and a text-only model it is asked when serviceMediaAvailable
// is unset or returns false; when it returns true, the switch goes ahead. Nothing is switched
// while the question is open.
void ModelMenus::pickModel(ProviderRecord *provider, const ModelOption &model)
{
    if (!m_view || !provider)
        return;
    const bool resetReasoning = !model.supportsReasoning;
    // The service key is read anew (not the screen's cached flag): it may have come or gone.
    const ChatEnvironment &env = m_view->environment();
    const bool asks = !model.supportsVision && !m_view->pendingAttachments().isEmpty()
                      && !(env.serviceMediaAvailable && env.serviceMediaAvailable());
    if (asks) {
        m_view->setModelSwitchCandidate(ModelSwitchCandidate{QUuid::createUuid(), provider->id(), model.id, resetReasoning});
        return;
    }
    // The false keeps the waiting attachments, the choice that the question would leave to the
    // user.
    m_view->switchModel(provider->id(), model.id, resetReasoning, false);
}

void ModelMenus::pickModel(const QString &providerID, const QString &modelID)
{
    if (!m_view)
        return;
    const QUuid id(providerID);
    for (ProviderRecord *provider : m_view->chatProviders()) {
        if (provider->id() != id)
            continue;
        for (const ModelOption &model : provider->models())
            if (model.id == modelID) {
                pickModel(provider, model);
                return;
            }
    }
}

// Raw text that names no level is ignored, as is a conversation no longer alive. There is no
// refresh call here: the menu relies on the connections to the conversation and to didRollback
// made in setView.
void ModelMenus::pickReasoning(const QString &raw)
{
    const std::optional<ReasoningLevel> level = fromRawValue<ReasoningLevel>(raw);
    if (!m_view || !level || !isAlive(m_view->conversation()))
        return;
    m_view->conversation()->setReasoning(*level);
    // A failed save is logged and rolled back; the menu then shows what the conversation holds.
    PersistenceController::save(*m_view->modelContext());
}

// The candidate is copied and then cleared before the switch, so the question is already closed
// while the model changes, and a second answer finds nothing to apply. It names the provider by
// id, so no record pointer has to outlive the wait.
void ModelMenus::applyCandidate(bool clearAttachments)
{
    if (!m_view)
        return;
    const std::optional<ModelSwitchCandidate> candidate = m_view->modelSwitchCandidate();
    if (!candidate)
        return;
    m_view->setModelSwitchCandidate(std::nullopt);
    m_view->switchModel(candidate->providerID, candidate->modelID, candidate->resetReasoning, clearAttachments);
}

void ModelMenus::switchModelClearingAttachments()
{
    applyCandidate(true);
}

void ModelMenus::switchModelKeepingAttachments()
{
    applyCandidate(false);
}

// Drops the waiting candidate without calling switchModel, so the model and attachments stay as
// they were.
void ModelMenus::cancelModelSwitch()
{
    if (m_view && m_view->modelSwitchCandidate())
        m_view->setModelSwitchCandidate(std::nullopt);
}

} // namespace halvern
