/*
 * Collects the choices for a new story and creates it through the store. The view owns two
 * pickers, one for the AI characters and one for the player, and keeps its own ids as the
 * reference: picker choices flow in through the setters, and each changed() copies the state back
 * out. appear() refreshes the library, drops unknown ids and fills in a default model. start()
 * freezes the form into a Creation, sends it in a detached task, and finishCreate() reports the
 * result.
 */
#include "RoleplaySetupView.h"

#include "platform/async/TaskHandle.h"
#include "platform/errors/LocalizedError.h"
#include "platform/i18n/Localization.h"
#include "roleplay/RoleplayParticipant.h"
#include "roleplay/store/RoleplayStore.h"

#include <QTextBoundaryFinder>
#include <QVariantMap>

namespace halvern {

namespace {

// The first `count` user-perceived characters of `text`, so no accent or emoji is cut apart.
QString firstGraphemes(const QString &text, int count)
{
    // Walks from one boundary to the next, keeping the last position. For "abc" and a count of 2
    // the boundaries 1 and 2 give "ab".
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    qsizetype end = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        // No boundary is left, so the text has fewer than `count` characters and is returned
        // whole.
        if (next < 0)
            return text;
        end = next;
        ++seen;
    }
    return text.left(end);
}

} // namespace

// The pickers are children of this object and are destroyed with it. A limit of 1 makes the player
// picker single choice, and its none title gives it a row for playing without a persona; the AI
// picker has no such row.
RoleplaySetupView::RoleplaySetupView(RoleplayStore &store, RoleplayModelSource models, bool storyMode,
                                     const std::optional<QString> &roleID, QObject *parent)
    : QObject(parent), m_store(store), m_models(std::move(models)), m_storyMode(storyMode),
      m_aiPicker(new RoleplayRolePicker(aiLimit, QStringLiteral("roleplay.setup.aiCharacters"), {}, this)),
      m_playerPicker(new RoleplayRolePicker(1, QStringLiteral("roleplay.setup.youPlay"),
                                            QStringLiteral("roleplay.setup.noPersona"), this))
{
    // Taken without checking the library, which may not be loaded yet; appear() removes the id if
    // the store does not know it.
    if (roleID)
        m_aiRoleIDs = {*roleID};
    connect(&m_store, &RoleplayStore::rolesChanged, this, &RoleplaySetupView::changed);
    connect(&m_store, &RoleplayStore::isLoadingChanged, this, &RoleplaySetupView::changed);
    connect(&m_store, &RoleplayStore::loadErrorChanged, this, &RoleplaySetupView::changed);
    // Connected before code outside can connect, so the pickers are already up to date when later
    // listeners of changed() run.
    connect(this, &RoleplaySetupView::changed, this, &RoleplaySetupView::syncPickers);
    connect(m_aiPicker, &RoleplayRolePicker::selectionChanged, this,
            [this] { setAIRoleIDs(m_aiPicker->selection()); });
    connect(m_playerPicker, &RoleplayRolePicker::selectionChanged, this, [this] {
        const QStringList chosen = m_playerPicker->selection();
        setPlayerRoleID(chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen.first()));
    });
    // The preselected id was assigned without a signal, so the pickers need this first copy.
    syncPickers();
}

// Runs on each changed() and can itself cause picker signals. The exchange ends because the
// setters on both sides return early on equal values: a picker choice reaches setAIRoleIDs(),
// changed() leads back here, and setSelection() then finds nothing new.
void RoleplaySetupView::syncPickers()
{
    m_aiPicker->setRoles(availableAIRoles());
    m_aiPicker->setSelection(m_aiRoleIDs);
    m_aiPicker->setFooter(countText());
    m_playerPicker->setRoles(m_store.roles());
    m_playerPicker->setSelection(m_playerRoleID ? QStringList{*m_playerRoleID} : QStringList{});
}

// --- state

void RoleplaySetupView::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    emit changed();
}

void RoleplaySetupView::setScenario(const QString &scenario)
{
    if (m_scenario == scenario)
        return;
    m_scenario = scenario;
    emit changed();
}

void RoleplaySetupView::setWorldInfo(const QString &worldInfo)
{
    if (m_worldInfo == worldInfo)
        return;
    m_worldInfo = worldInfo;
    emit changed();
}

void RoleplaySetupView::setStoryMode(bool storyMode)
{
    if (m_storyMode == storyMode)
        return;
    m_storyMode = storyMode;
    emit changed();
}

void RoleplaySetupView::setReplyStrategy(RoleplayReplyStrategy strategy)
{
    if (m_replyStrategy == strategy)
        return;
    m_replyStrategy = strategy;
    emit changed();
}

void RoleplaySetupView::setReplyStrategyRaw(const QString &raw)
{
    // Unknown text leaves the current strategy in place.
    if (const auto strategy = RoleplayEnum::fromRaw<RoleplayReplyStrategy>(raw))
        setReplyStrategy(*strategy);
}

void RoleplaySetupView::setPlayerRoleID(const std::optional<QString> &id)
{
    if (m_playerRoleID == id)
        return;
    m_playerRoleID = id;
    // One character cannot be both player and AI. With [a, b] chosen, playing a leaves [b]; the
    // removal comes before the signal so that listeners see both changes together.
    if (id)
        m_aiRoleIDs.removeAll(*id);
    emit changed();
}

// The order is kept and matters: the first id found in the library is shown as the lead. The limit
// is applied by the picker, not here.
void RoleplaySetupView::setAIRoleIDs(const QStringList &ids)
{
    if (m_aiRoleIDs == ids)
        return;
    m_aiRoleIDs = ids;
    emit changed();
}

void RoleplaySetupView::setModel(const QString &model)
{
    if (m_model == model)
        return;
    m_model = model;
    emit changed();
}

void RoleplaySetupView::setNarratorModel(const std::optional<QString> &model)
{
    if (m_narratorModel == model)
        return;
    m_narratorModel = model;
    emit changed();
}

void RoleplaySetupView::setNarratorModelText(const QString &model)
{
    // The menu's empty id means that no separate narrator is chosen.
    setNarratorModel(model.isEmpty() ? std::nullopt : std::optional<QString>(model));
}

void RoleplaySetupView::setShowingDiscardConfirm(bool showing)
{
    if (m_showingDiscardConfirm == showing)
        return;
    m_showingDiscardConfirm = showing;
    emit changed();
}

// --- derived values

QList<ModelOption> RoleplaySetupView::modelOptions() const
{
    return RoleplayModelPickerOptions::options(m_models.groups());
}

// Leaves out the player's character, so the AI picker cannot offer it.
QList<RoleCard> RoleplaySetupView::availableAIRoles() const
{
    QList<RoleCard> roles;
    for (const RoleCard &role : m_store.roles())
        if (!m_playerRoleID || role.id() != *m_playerRoleID)
            roles.append(role);
    return roles;
}

// Follows the order of choice, not that of the library, and skips ids the store does not have. Ids
// [b, x, a] with a library of a and b give b, then a.
QList<RoleCard> RoleplaySetupView::selectedAIRoles() const
{
    QList<RoleCard> selected;
    for (const QString &id : m_aiRoleIDs) {
        for (const RoleCard &role : m_store.roles()) {
            if (role.id() == id) {
                selected.append(role);
                break;
            }
        }
    }
    return selected;
}

QVariantList RoleplaySetupView::selectedRoleRows() const
{
    QVariantList rows;
    // The first row is the lead, so removing that character makes the next one the lead.
    bool lead = true;
    for (const RoleCard &role : selectedAIRoles()) {
        rows.append(QVariantMap{{"id", role.id()},
                                {"name", role.name()},
                                {"description", role.description()},
                                {"avatar", role.avatar()},
                                {"isLead", lead},
                                {"removeLabel", localizedFormat(QStringLiteral("roleplay.setup.remove %@"),
                                                                {role.name()})}});
        lead = false;
    }
    return rows;
}

// Two characters Ana and Ben give "Ana × Ben", a single one gives just the name, and none gives an
// empty text.
QString RoleplaySetupView::defaultTitle() const
{
    QStringList names;
    for (const RoleCard &role : selectedAIRoles())
        names << role.name();
    return names.join(QStringLiteral(" \u00D7 "));
}

QString RoleplaySetupView::titlePrompt() const
{
    const QString fallback = defaultTitle();
    return fallback.isEmpty() ? localized(QStringLiteral("roleplay.setup.titleField")) : fallback;
}

// Counts typed text alone: chosen characters or models do not make cancel() ask for confirmation,
// and neither does white space.
bool RoleplaySetupView::hasDraftText() const
{
    return !m_title.trimmed().isEmpty() || !m_scenario.trimmed().isEmpty() || !m_worldInfo.trimmed().isEmpty();
}

// The same three conditions that creation() checks, so an enabled button leads to a request.
bool RoleplaySetupView::canStart() const
{
    return !selectedAIRoles().isEmpty() && !m_model.isEmpty() && !m_isCreating;
}

// Falls back to the label for no persona when nobody is chosen or the chosen id is not in the
// library.
QString RoleplaySetupView::playerName() const
{
    if (m_playerRoleID)
        for (const RoleCard &role : m_store.roles())
            if (role.id() == *m_playerRoleID)
                return role.name();
    return localized(QStringLiteral("roleplay.setup.noPersona"));
}

QString RoleplaySetupView::countText() const
{
    // The casts give both numbers the type that the %lld placeholders of the key name.
    return localizedFormat(QStringLiteral("roleplay.setup.aiCount %lld %lld"),
                           {qlonglong(m_aiRoleIDs.size()), qlonglong(aiLimit)});
}

bool RoleplaySetupView::libraryEmpty() const
{
    return m_store.roles().isEmpty();
}

bool RoleplaySetupView::isLoadingLibrary() const
{
    return m_store.isLoading();
}

QString RoleplaySetupView::loadError() const
{
    return m_store.loadErrorText();
}

QVariantList RoleplaySetupView::modelRows() const
{
    const QList<RoleplayModelGroup> groups = m_models.groups();
    QVariantList leading;
    // While the chosen model is not among the groups, a prompt row carrying its id stands first,
    // so the picker has an entry for the current value.
    if (!RoleplayModelPickerOptions::offers(groups, m_model))
        leading.append(RoleplayModelPickerOptions::row(m_model, localized(QStringLiteral("roleplay.setup.pickModel"))));
    return RoleplayModelPickerOptions::rows(groups, leading);
}

QVariantList RoleplaySetupView::narratorRows() const
{
    const QVariantList leading{
        RoleplayModelPickerOptions::row(QString(), localized(QStringLiteral("roleplay.setup.sameAsModel")))};
    return RoleplayModelPickerOptions::rows(m_models.groups(), leading);
}

// --- Start

std::optional<RoleplaySetupView::Creation> RoleplaySetupView::creation() const
{
    // Returns none when no chosen character is in the library, no model is set or a creation is
    // already running.
    const QList<RoleCard> characters = selectedAIRoles();
    if (characters.isEmpty() || m_model.isEmpty() || m_isCreating)
        return std::nullopt;

    // Stays empty when nobody is chosen or the id is unknown; the participant is then built with
    // the default player name.
    std::optional<RoleCard> player;
    if (m_playerRoleID) {
        for (const RoleCard &role : m_store.roles()) {
            if (role.id() == *m_playerRoleID) {
                player = role;
                break;
            }
        }
    }
    // The player comes first, followed by the characters in their order of choice.
    JSONObject participants = JSONObject::array();
    participants.push_back(
        RoleplayParticipant::fromUserRole(player, localized(QStringLiteral("roleplay.setup.defaultPlayerName"))).raw);
    for (const RoleCard &role : characters)
        participants.push_back(RoleplayParticipant::fromRole(role).raw);

    // A narrator chosen earlier counts only while the menu still offers it.
    std::optional<QString> narrator = m_narratorModel;
    if (narrator && !RoleplayModelPickerOptions::offers(m_models.groups(), *narrator))
        narrator.reset();

    JSONObject config = JSONObject::object();
    setString(m_scenario.trimmed(), "scenario", config);
    setString(m_worldInfo.trimmed(), "worldInfo", config);
    config["authorNote"] = "";
    config["participants"] = participants;
    setString(RoleplayEnum::rawValue(m_replyStrategy), "replyStrategy", config);
    config["composerMode"] = "character";
    config["behaviorVersion"] = 2;
    config["contextMessageLimit"] = 48;
    config["contextTokenLimit"] = 6000;
    config["storyMode"] = m_storyMode;
    // Outside story mode a narrator still held by the form is not sent; the key is then an
    // explicit null.
    if (m_storyMode && narrator)
        setString(*narrator, "narratorModelId", config);
    else
        config["narratorModelId"] = nullptr;
    // Matches the default of the options draft and the upper bound of the options sheet.
    config["storyAutoReplyLimit"] = 20;
    config["affectionEnabled"] = true;

    // A typed title is sent trimmed but at full length; the cut to 60 characters applies to the
    // title joined from names.
    QString title = m_title.trimmed();
    if (title.isEmpty())
        title = firstGraphemes(defaultTitle(), 60);
    return Creation{title, m_model, config};
}

QCoro::Task<> RoleplaySetupView::appear()
{
    // The view may be destroyed while the refresh is awaited. Members must not be touched after
    // the wait until this pointer has been tested.
    QPointer<RoleplaySetupView> self(this);
    QCoro::Task<> refreshing = m_store.refresh(false);
    co_await std::move(refreshing);
    if (!self)
        co_return;
    // Done after the refresh, because before it the library may be empty and valid ids would be
    // dropped as well. The order of the remaining ids is kept.
    QStringList kept;
    for (const QString &id : m_aiRoleIDs)
        for (const RoleCard &role : m_store.roles())
            if (role.id() == id) {
                kept << id;
                break;
            }
    setAIRoleIDs(kept);
    // Tested after the wait, so a model picked in the meantime is not overwritten by the default.
    if (m_model.isEmpty())
        setModel(m_models.defaultModelID());
}

void RoleplaySetupView::runAppear()
{
    QPointer<RoleplaySetupView> self(this);
    launchDetached(
        [self](CancelToken) -> QCoro::Task<> {
            // Covers a view destroyed before the task gets to run.
            if (!self)
                co_return;
            QCoro::Task<> appearing = self->appear();
            co_await std::move(appearing);
        },
        QStringLiteral("story setup appear"));
}

void RoleplaySetupView::start()
{
    // Must come before m_isCreating is set, since creation() returns none while that flag is true.
    // For the same reason a second start() during the request does nothing.
    const std::optional<Creation> plan = creation();
    if (!plan)
        return;
    m_isCreating = true;
    emit changed();
    QPointer<RoleplaySetupView> self(this);
    // The request uses the store and a copy of the plan, not the view, so it goes on if the sheet
    // is destroyed. The store must outlive it.
    RoleplayStore *store = &m_store;
    launchDetached(
        [self, store, plan = *plan](CancelToken) -> QCoro::Task<> {
            std::optional<RoleplaySession> session;
            std::optional<QString> error;
            try {
                QCoro::Task<RoleplaySession> creating = store->createStory(plan.title, plan.model, plan.config);
                session = co_await std::move(creating);
            } catch (...) {
                // A failure becomes text, so that finishCreate() runs on both outcomes and the
                // form is released.
                error = describeError(std::current_exception());
            }
            if (self)
                self->finishCreate(session, error);
        },
        QStringLiteral("story setup create"));
}

void RoleplaySetupView::finishCreate(const std::optional<RoleplaySession> &session, const std::optional<QString> &error)
{
    m_isCreating = false;
    m_errorText = error;
    emit changed();
    // After a failure the form stays open with its contents and the error, and can be started
    // again.
    if (!session)
        return;
    // Stored before created() is emitted, so a listener can read the session from the view; the
    // request to close comes last.
    createdSession = session;
    emit created(session->id());
    emit closeRequested();
}

void RoleplaySetupView::cancel()
{
    // Ignored while the story is being created; finishCreate() decides whether the sheet closes.
    if (m_isCreating)
        return;
    if (hasDraftText())
        setShowingDiscardConfirm(true);
    else
        emit closeRequested();
}

void RoleplaySetupView::removeRole(const QString &id)
{
    // Works on a copy, because setAIRoleIDs() compares with the current list; removing in place
    // would make the two equal and no signal would go out.
    QStringList ids = m_aiRoleIDs;
    ids.removeAll(id);
    setAIRoleIDs(ids);
}

void RoleplaySetupView::dismissError()
{
    // Without an error there is nothing to clear, so no signal is sent.
    if (!m_errorText)
        return;
    m_errorText.reset();
    emit changed();
}

} // namespace halvern
