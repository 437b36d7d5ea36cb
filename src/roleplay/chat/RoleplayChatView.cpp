#include "RoleplayChatView.h"

#include "RoleplayMessageListModel.h"
#include "RoleplayScrollFollow.h"
#include "RoleplayStoryToasts.h"

#include "account/AccountSession.h"
#include "model/account/AccountStore.h"
#include "platform/async/TaskHandle.h"
#include "platform/async/Time.h"
#include "platform/errors/LocalizedError.h"
#include "roleplay/RoleplayAffection.h"
#include "roleplay/RoleplayModelRelay.h"
#include "roleplay/setup/RoleplayOptionsView.h"
#include "roleplay/sheets/RoleplayJoinCharacterView.h"
#include "roleplay/sheets/RoleplayMemoryView.h"
#include "roleplay/sheets/RoleplayParticipantInfo.h"
#include "roleplay/store/RoleplaySessionUpdate.h"
#include "roleplay/store/RoleplayStore.h"
#include "roleplay/store/RoleplayStory.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlEngine>

namespace halvern {

RoleplayChatView::RoleplayChatView(RoleplayStory &story, RoleplayStore &store, RoleplayModelSource models,
                                   Sleeper &sleeper, QObject *parent)
    : QObject(parent), m_story(&story), m_store(store), m_models(std::move(models)), m_sleeper(sleeper)
{
    m_messages = new RoleplayMessageListModel(story, this);
    m_toasts = new RoleplayStoryToasts(story, sleeper, this);
    watchStory();
}

RoleplayChatView::RoleplayChatView(RoleplayStory &story, RoleplayStore &store, RoleplayModelSource models,
                                   QObject *parent)
    : RoleplayChatView(story, store, std::move(models), RealSleeper::shared(), parent)
{
}

RoleplayChatView::~RoleplayChatView()
{
    *m_alive = false;
    disappear();
}

void RoleplayChatView::watchStory()
{
    RoleplayStory *story = m_story;
    for (auto signal : {&RoleplayStory::sessionChanged, &RoleplayStory::messagesChanged, &RoleplayStory::pendingChanged,
                        &RoleplayStory::isGeneratingChanged, &RoleplayStory::isPreparingChanged,
                        &RoleplayStory::errorMessageChanged, &RoleplayStory::costChanged,
                        &RoleplayStory::isLoadingChanged})
        connect(story, signal, this, &RoleplayChatView::storyChanged);
    connect(story, &RoleplayStory::isProxyRunningChanged, this, [this] {
        emit storyChanged();
        emit inputChanged();
        // After act-for-me's own next step: it sends a finished draft itself and empties it
        // first, so a hand-back run right away would copy a line that is about to be sent.
        QMetaObject::invokeMethod(this, &RoleplayChatView::onIsProxyRunningChanged, Qt::QueuedConnection);
    });
    connect(story, &RoleplayStory::proxyDraftChanged, this, &RoleplayChatView::inputChanged);
    connect(story, &RoleplayStory::returnedDraftChanged, this, [this] {
        QMetaObject::invokeMethod(this, &RoleplayChatView::onReturnedDraftChanged, Qt::QueuedConnection);
    });
    connect(story, &RoleplayStory::isGeneratingChanged, this, &RoleplayChatView::inputChanged);
    connect(story, &RoleplayStory::isPreparingChanged, this, &RoleplayChatView::inputChanged);
    connect(story, &RoleplayStory::sessionChanged, this, &RoleplayChatView::inputChanged);
    connect(m_messages, &RoleplayMessageListModel::lastContentChanged, this, &RoleplayChatView::onLastContentChanged);
    connect(m_messages, &RoleplayMessageListModel::visibleCountChanged, this, &RoleplayChatView::onVisibleCountChanged);
}

// --- state setters

void RoleplayChatView::setInput(const QString &text)
{
    if (m_input == text)
        return;
    m_input = text;
    emit inputChanged();
}

void RoleplayChatView::setInputMode(RoleplayInputMode mode)
{
    if (m_inputMode == mode)
        return;
    m_inputMode = mode;
    emit inputModeChanged();
}

QString RoleplayChatView::inputModeRaw() const
{
    return RoleplayEnum::rawValue(m_inputMode);
}

void RoleplayChatView::setInputModeRaw(const QString &raw)
{
    if (const auto mode = RoleplayEnum::fromRaw<RoleplayInputMode>(raw))
        setInputMode(*mode);
}

#define HALVERN_SHEET_SETTER(setter, member)                                                                   \
    void RoleplayChatView::setter(bool shown)                                                                  \
    {                                                                                                          \
        if (member == shown)                                                                                   \
            return;                                                                                            \
        member = shown;                                                                                        \
        emit sheetsChanged();                                                                                  \
    }
HALVERN_SHEET_SETTER(setShowingOptions, m_showingOptions)
HALVERN_SHEET_SETTER(setShowingMemory, m_showingMemory)
HALVERN_SHEET_SETTER(setShowingAlbum, m_showingAlbum)
HALVERN_SHEET_SETTER(setShowingJoin, m_showingJoin)
#undef HALVERN_SHEET_SETTER

void RoleplayChatView::setInputFocused(bool focused)
{
    if (m_inputFocused == focused)
        return;
    m_inputFocused = focused;
    emit inputFocusedChanged();
}

void RoleplayChatView::setEditingMessage(const std::optional<RoleplayMessage> &message)
{
    if (m_editingMessage == message)
        return;
    m_editingMessage = message;
    emit editingChanged();
}

void RoleplayChatView::setDeleteCandidate(const std::optional<RoleplayMessage> &message)
{
    if (m_deleteCandidate == message)
        return;
    m_deleteCandidate = message;
    emit candidatesChanged();
}

void RoleplayChatView::setRegenerateCandidate(const std::optional<RoleplayMessage> &message)
{
    if (m_regenerateCandidate == message)
        return;
    m_regenerateCandidate = message;
    emit candidatesChanged();
}

// --- derived values

JSONObject RoleplayChatView::configuration() const
{
    if (!m_story || !m_story->session())
        return JSONObject::object();
    return m_story->session()->roleplayConfig();
}

QList<ModelOption> RoleplayChatView::modelOptions() const
{
    return m_models.groups ? RoleplayModelPickerOptions::options(m_models.groups()) : QList<ModelOption>();
}

QString RoleplayChatView::model() const
{
    const std::optional<QString> stored =
        m_story && m_story->session() ? nonEmptyString("model", m_story->session()->raw) : std::nullopt;
    if (stored) {
        const QList<ModelOption> options = modelOptions();
        const bool offered = std::any_of(options.cbegin(), options.cend(),
                                         [&stored](const ModelOption &option) { return option.id == *stored; });
        if (options.isEmpty() || offered)
            return *stored;
    }
    return m_models.defaultModelID ? m_models.defaultModelID() : QString();
}

QString RoleplayChatView::modelTitle() const
{
    const QString id = model();
    if (m_models.groups) {
        for (const RoleplayModelGroup &group : m_models.groups()) {
            for (const ModelOption &option : group.models) {
                if (option.id != id)
                    continue;
                return group.isAppProvider ? option.name + QStringLiteral(" \u00B7 ") + group.title : option.name;
            }
        }
    }
    return RoleplayModelRelay::displayName(id);
}

QVariantList RoleplayChatView::modelRows() const
{
    const QString current = model();
    QVariantList rows = RoleplayModelPickerOptions::rows(m_models.groups ? m_models.groups() : QList<RoleplayModelGroup>());
    for (QVariant &row : rows) {
        QVariantMap map = row.toMap();
        map.insert(QStringLiteral("checked"), map.value(QStringLiteral("id")).toString() == current);
        row = map;
    }
    return rows;
}

QString RoleplayChatView::title() const
{
    return m_story && m_story->session() ? jsonString("title", m_story->session()->raw) : QString();
}

QHash<QString, qint64> RoleplayChatView::affectionValues() const
{
    return m_story ? RoleplayAffection::values(configuration(), m_story->messages()) : QHash<QString, qint64>();
}

QHash<QString, QString> RoleplayChatView::absentParticipants() const
{
    return m_story ? RoleplaySession::absentParticipants(configuration(), m_story->messages())
                   : QHash<QString, QString>();
}

QList<RoleplayParticipant> RoleplayChatView::orderedParticipants() const
{
    const QHash<QString, QString> absent = absentParticipants();
    QList<RoleplayParticipant> present;
    QList<RoleplayParticipant> away;
    for (const RoleplayParticipant &participant : RoleplaySession::characterParticipants(configuration()))
        (absent.contains(participant.id()) ? away : present).append(participant);
    return present + away;
}

QHash<QString, RoleplayAffection::Stage> RoleplayChatView::stageEventsByMessage() const
{
    QHash<QString, RoleplayAffection::Stage> stages;
    if (!m_story)
        return stages;
    for (const RoleplayStageEvent &event : RoleplayAffection::playedEvents(configuration(), m_story->messages()))
        if (!stages.contains(event.messageID))
            stages.insert(event.messageID, event.stage);
    return stages;
}

bool RoleplayChatView::isBusy() const
{
    return m_story && m_story->isBusy();
}

bool RoleplayChatView::isProxyRunning() const
{
    return m_story && m_story->isProxyRunning();
}

bool RoleplayChatView::isStoryMode() const
{
    return RoleplaySession::isStoryMode(configuration());
}

QString RoleplayChatView::errorText() const
{
    return m_story ? m_story->errorMessage().value_or(QString()) : QString();
}

bool RoleplayChatView::showsError() const
{
    return m_story && m_story->errorMessage().has_value();
}

bool RoleplayChatView::canCopyAll() const
{
    return m_story && !m_story->messages().isEmpty();
}

bool RoleplayChatView::showsCost() const
{
    return m_story && m_story->cost() && m_story->cost()->requests > 0;
}

QString RoleplayChatView::costText() const
{
    if (!showsCost())
        return {};
    return m_store.account().store().quotaDisplay().format(m_story->cost()->quota);
}

QString RoleplayChatView::costSinceText() const
{
    if (!showsCost() || !m_story->cost()->since)
        return {};
    return QLocale().toString(m_story->cost()->since->toLocalTime().date(), QLocale::ShortFormat);
}

QString RoleplayChatView::regenerateMessageKey() const
{
    return isStoryMode() ? QStringLiteral("roleplay.chat.regenerate.storyMessage")
                         : QStringLiteral("roleplay.chat.regenerate.message");
}

// --- frame actions

void RoleplayChatView::startStoryTask(const QString &name, std::function<QCoro::Task<>(RoleplayStory &)> work)
{
    QPointer<RoleplayStory> story = m_story;
    launchDetached(
        [story, work = std::move(work)](CancelToken) -> QCoro::Task<> {
            if (!story)
                co_return;
            QCoro::Task<> running = work(*story);
            co_await std::move(running);
        },
        name);
}

void RoleplayChatView::appear()
{
    QPointer<RoleplayStory> story = m_story;
    QPointer<RoleplayChatView> self(this);
    RoleplayStore *store = &m_store;
    if (m_startUp)
        m_startUp->cancel();
    m_startUp = launchDetached(
        [story, self, store](CancelToken cancel) -> QCoro::Task<> {
            if (!story)
                co_return;
            QCoro::Task<> preparing = story->prepare();
            co_await std::move(preparing);
            // The screen went meanwhile: its start-up ends here, the mark stays for the next one.
            if (!story || !self || cancel.isCancelled())
                co_return;
            // Only a story the store marked as just created, and only once: the mark goes even
            // when no opening is needed.
            if (!store->pendingOpenings.remove(story->sessionID()) || !story->needsOpening())
                co_return;
            QCoro::Task<> opening = story->writeOpening(self->model());
            co_await std::move(opening);
        },
        QStringLiteral("story screen start"));
}

void RoleplayChatView::disappear()
{
    if (m_startUp)
        m_startUp->cancel();
    m_startUp.reset();
}

void RoleplayChatView::dismissError()
{
    if (m_story)
        m_story->setErrorMessage(std::nullopt);
}

void RoleplayChatView::copyAll()
{
    if (!canCopyAll())
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_story->transcript());
}

void RoleplayChatView::confirmDelete()
{
    if (m_deleteCandidate) {
        const RoleplayMessage message = *m_deleteCandidate;
        startStoryTask(QStringLiteral("story delete from here"), [message](RoleplayStory &story) -> QCoro::Task<> {
            QCoro::Task<bool> deleting = story.deleteFrom(message);
            co_await std::move(deleting);
        });
    }
    setDeleteCandidate(std::nullopt);
}

void RoleplayChatView::cancelDelete()
{
    setDeleteCandidate(std::nullopt);
}

void RoleplayChatView::confirmRegenerate()
{
    if (m_regenerateCandidate) {
        const RoleplayMessage message = *m_regenerateCandidate;
        QPointer<RoleplayChatView> self(this);
        const QString fallback = model();
        startStoryTask(QStringLiteral("story regenerate"), [message, self, fallback](RoleplayStory &story) {
            return story.regenerate(message, self ? self->model() : fallback);
        });
    }
    setRegenerateCandidate(std::nullopt);
}

void RoleplayChatView::cancelRegenerate()
{
    setRegenerateCandidate(std::nullopt);
}

void RoleplayChatView::closeParticipantInfo()
{
    if (!m_infoParticipant)
        return;
    m_infoParticipant.reset();
    emit sheetsChanged();
}

RoleplayOptionsView *RoleplayChatView::makeOptionsView()
{
    if (!m_story)
        return nullptr;
    auto *options = new RoleplayOptionsView(*m_story, m_store, m_models);
    QQmlEngine::setObjectOwnership(options, QQmlEngine::JavaScriptOwnership);
    return options;
}

RoleplayMemoryView *RoleplayChatView::makeMemoryView()
{
    if (!m_story)
        return nullptr;
    auto *memory = new RoleplayMemoryView(*m_story, m_store);
    QQmlEngine::setObjectOwnership(memory, QQmlEngine::JavaScriptOwnership);
    return memory;
}

RoleplayJoinCharacterView *RoleplayChatView::makeJoinView()
{
    if (!m_story)
        return nullptr;
    auto *join = new RoleplayJoinCharacterView(*m_story, m_store);
    QQmlEngine::setObjectOwnership(join, QQmlEngine::JavaScriptOwnership);
    return join;
}

RoleplayAlbum *RoleplayChatView::sessionAlbum()
{
    return m_story ? m_store.album(RoleplayAlbumScope::session(m_story->sessionID())) : nullptr;
}

RoleplayParticipantInfo *RoleplayChatView::makeParticipantInfo()
{
    if (!m_story || !m_infoParticipant)
        return nullptr;
    const RoleplayParticipant participant = *m_infoParticipant;
    const QString id = participant.id();
    const bool character = !participant.isUser();
    RoleplayParticipantInfo::Inputs inputs{participant};
    if (const QHash<QString, qint64> values = affectionValues(); values.contains(id))
        inputs.affection = int(values.value(id));
    if (character)
        inputs.album = m_store.album(RoleplayAlbumScope::session(m_story->sessionID()));
    inputs.sessionID = m_story->sessionID();
    for (const RoleplayStageEvent &event : RoleplayAffection::playedEvents(configuration(), m_story->messages()))
        if (event.participantID == id)
            inputs.playedEvents.append(RoleplayAffection::rawValue(event.stage));
    inputs.nickname = RoleplaySession::nickname(configuration(), id);
    inputs.takesNickname = character;
    inputs.takesPresence = character;
    if (const QHash<QString, QString> away = absentParticipants(); away.contains(id))
        inputs.absentReason = away.value(id);
    inputs.isBusy = isBusy();
    QPointer<RoleplayChatView> view(this);
    inputs.changePresence = [view, participant](bool leave, QString reason) -> QCoro::Task<bool> {
        // Copied into the run before it waits: the sheet holding this function may go meanwhile.
        const QPointer<RoleplayChatView> screen = view;
        const RoleplayParticipant who = participant;
        if (!screen)
            co_return false;
        QCoro::Task<bool> changing = screen->changePresence(who, leave, reason);
        co_return co_await std::move(changing);
    };
    inputs.currentAbsentReason = [view, id]() -> std::optional<QString> {
        if (!view)
            return std::nullopt;
        const QHash<QString, QString> away = view->absentParticipants();
        return away.contains(id) ? std::optional(away.value(id)) : std::nullopt;
    };
    inputs.storyBusy = [view] { return view && view->isBusy(); };
    auto *info = new RoleplayParticipantInfo(std::move(inputs), m_store);
    if (m_story)
        for (auto signal : {&RoleplayStory::isGeneratingChanged, &RoleplayStory::isProxyRunningChanged,
                            &RoleplayStory::isPreparingChanged})
            connect(m_story, signal, info, &RoleplayParticipantInfo::refreshPresence);
    QQmlEngine::setObjectOwnership(info, QQmlEngine::JavaScriptOwnership);
    QPointer<RoleplayChatView> self(this);
    connect(info, &RoleplayParticipantInfo::saveNickname, this, [self, id](const QString &nickname) {
        if (self)
            self->saveNicknameFor(nickname, id);
    });
    return info;
}

void RoleplayChatView::saveNicknameFor(const QString &text, const QString &participantID)
{
    if (const std::optional<RoleplayParticipant> participant = participantByID(participantID))
        saveNickname(text, *participant);
}

void RoleplayChatView::saveNickname(const QString &text, const RoleplayParticipant &participant)
{
    const QString trimmed = text.trimmed();
    const QString participantID = participant.id();
    if (RoleplaySession::nickname(configuration(), participantID).value_or(QString()) == trimmed)
        return;
    QPointer<RoleplayStory> story = m_story;
    Sleeper *sleeper = &m_sleeper;
    RoleplayStore *store = &m_store;
    launchDetached(
        [story, sleeper, store, trimmed, participantID](CancelToken) -> QCoro::Task<> {
            while (story && story->isBusy()) {
                try {
                    QCoro::Task<> waiting = sleeper->sleep(std::chrono::milliseconds(idleCheckMs), CancelToken());
                    co_await std::move(waiting);
                } catch (...) {
                }
            }
            // Without a session record there is no stored cast to change: a configuration built
            // from an empty object would replace the story's cast and logs on the service.
            if (!story || !story->session())
                co_return;
            JSONObject config = story->session()->roleplayConfig();
            RoleplaySession::setNickname(trimmed, participantID, config);
            const JSONObject fields{{"roleplayConfig", config}};
            try {
                QCoro::Task<RoleplaySession> sending = updateStorySession(*store, story, story->sessionID(), fields);
                co_await std::move(sending);
            } catch (...) {
                if (story)
                    story->setErrorMessage(describeError(std::current_exception()));
            }
        },
        QStringLiteral("story nickname save"));
}

QCoro::Task<bool> RoleplayChatView::changePresence(RoleplayParticipant participant, bool leave, QString reason)
{
    QPointer<RoleplayStory> story = m_story;
    if (!story)
        co_return false;
    QCoro::Task<bool> changing = story->setPresence(participant, leave, reason);
    co_return co_await std::move(changing);
}

// --- lookups

std::optional<RoleplayMessage> RoleplayChatView::findMessage(const QString &messageID) const
{
    if (!m_story)
        return std::nullopt;
    for (const QList<RoleplayMessage> *list : {&m_story->messages(), &m_story->pending()})
        for (const RoleplayMessage &message : *list)
            if (message.id() == messageID)
                return message;
    return std::nullopt;
}

std::optional<RoleplayParticipant> RoleplayChatView::participantByID(const QString &participantID) const
{
    for (const RoleplayParticipant &participant : RoleplaySession::participants(configuration()))
        if (participant.id() == participantID)
            return participant;
    return std::nullopt;
}

// --- message list actions

void RoleplayChatView::tapAvatar(const QString &messageID)
{
    const std::optional<RoleplayMessage> message = findMessage(messageID);
    m_infoParticipant = message ? RoleplayMessageListModel::participantFor(*message, configuration()) : std::nullopt;
    emit sheetsChanged();
}

void RoleplayChatView::requestRegenerate(const QString &messageID)
{
    setRegenerateCandidate(findMessage(messageID));
}

void RoleplayChatView::requestDeleteFromHere(const QString &messageID)
{
    setDeleteCandidate(findMessage(messageID));
}

void RoleplayChatView::editAndResend(const QString &messageID)
{
    if (const std::optional<RoleplayMessage> message = findMessage(messageID))
        beginEditing(*message);
}

void RoleplayChatView::showAlternative(const QString &messageID, int index)
{
    const std::optional<RoleplayMessage> message = findMessage(messageID);
    if (!message)
        return;
    const RoleplayMessage chosen = *message;
    startStoryTask(QStringLiteral("story alternative"),
                   [chosen, index](RoleplayStory &story) { return story.selectAlternative(chosen, index); });
}

void RoleplayChatView::writeOpening()
{
    QPointer<RoleplayChatView> self(this);
    const QString fallback = model();
    startStoryTask(QStringLiteral("story opening"), [self, fallback](RoleplayStory &story) {
        return story.writeOpening(self ? self->model() : fallback);
    });
}

void RoleplayChatView::retryReply()
{
    QPointer<RoleplayChatView> self(this);
    const QString fallback = model();
    startStoryTask(QStringLiteral("story retry reply"), [self, fallback](RoleplayStory &story) {
        return story.requestReply(self ? self->model() : fallback);
    });
}

void RoleplayChatView::continueStory()
{
    QPointer<RoleplayChatView> self(this);
    const QString fallback = model();
    startStoryTask(QStringLiteral("story continue"), [self, fallback](RoleplayStory &story) {
        return story.continueStory(self ? self->model() : fallback);
    });
}

// --- scrolling

void RoleplayChatView::updateScrollGeometry(double contentHeight, double contentY, double viewportHeight)
{
    const bool near = RoleplayScrollFollow::isNearBottom(contentHeight, contentY, viewportHeight);
    if (near == m_isNearBottom)
        return;
    m_isNearBottom = near;
    emit isNearBottomChanged();
}

void RoleplayChatView::onLastContentChanged()
{
    if (RoleplayScrollFollow::followsStreamedText(m_isNearBottom))
        emit scrollToBottomRequested(false);
}

void RoleplayChatView::onVisibleCountChanged()
{
    if (RoleplayScrollFollow::followsNewMessage(m_isNearBottom, m_messages->lastVisibleIsPlayerLine()))
        emit scrollToBottomRequested(true);
}

} // namespace halvern
