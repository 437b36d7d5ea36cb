/*
 * Holds the form state of one character card, new or existing, and writes it back through the
 * store. The constructor copies the card's fields into members; hasChanges compares those members
 * with m_original, and cancel uses the result to close or ask first. Saving has two stages: the
 * card itself, then the added and removed reference images, which need the stored card's id.
 * m_original is replaced between the stages, so a retry after a failed second stage works on the
 * stored card. m_isSaving blocks a second save and a cancel meanwhile.
 */
#include "roleplay/editor/RoleplayCharacterEditor.h"

#include "platform/async/LaunchFor.h"
#include "platform/i18n/Localization.h"
#include "roleplay/images/RoleplayReferenceThumbnailLoader.h"
#include "roleplay/portraits/RoleplayPortraits.h"
#include "roleplay/store/RoleplayStore.h"

#include <QLocale>

namespace halvern {

namespace {

// The card keys the editor shows, with the state each fills.
const char *const textKeys[] = {"name",     "description",     "prompt", "appearance", "firstMessage",
                                "exampleDialogue", "likes", "dislikes", "avatar"};

// A new character has no card, so its fields start empty and later compare against empty.
QString rawString(const std::optional<RoleCard> &card, const char *key)
{
    return card ? jsonString(key, card->raw) : QString();
}

// Ignores case by the rules of the default locale, so "ANNA" equals "Anna". Surrounding spaces
// still count; callers trim first.
bool samePersonName(const QString &a, const QString &b)
{
    const QLocale locale;
    return locale.toLower(a) == locale.toLower(b);
}

} // namespace

// m_isEditing reads the member m_original, not the moved-from parameter, so m_original has to be
// declared before it in the class.
RoleplayCharacterEditor::RoleplayCharacterEditor(RoleplayStore &store, std::optional<RoleCard> original,
                                                 Fetchers fetchers, QObject *parent)
    : QObject(parent), m_store(store), m_original(std::move(original)), m_isEditing(m_original.has_value()),
      m_fetchers(std::move(fetchers))
{
    // Only fetchers the caller left empty are filled in. The lambdas hold the account by raw
    // pointer, so it must outlive them.
    if (!m_fetchers.referenceImage) {
        AccountSession *account = &store.account();
        m_fetchers.referenceImage = [account](QString roleID, QString referenceID) {
            return RoleplayReferenceThumbnailLoader::loadImageData(*account, std::move(roleID), std::move(referenceID));
        };
    }
    if (!m_fetchers.portraitFile) {
        AccountSession *account = &store.account();
        m_fetchers.portraitFile = [account](QString id) { return RoleplayPortraits::filePath(std::move(id), *account); };
    }
    m_name = rawString(m_original, "name");
    m_description = rawString(m_original, "description");
    m_prompt = rawString(m_original, "prompt");
    m_appearance = rawString(m_original, "appearance");
    m_firstMessage = rawString(m_original, "firstMessage");
    m_exampleDialogue = rawString(m_original, "exampleDialogue");
    m_likes = rawString(m_original, "likes");
    m_dislikes = rawString(m_original, "dislikes");
    m_avatar = rawString(m_original, "avatar");
    // A new card starts as male, while an existing card without a gender stays without one.
    // hasChanges uses the same baseline; if the two differed, an untouched form would count as
    // changed.
    m_gender = m_original ? m_original->gender() : std::optional(RoleplayGender::male);

    // A card that was never stored has no id to look an album up by.
    if (const QString id = roleID(); !id.isEmpty()) {
        m_album = store.album(RoleplayAlbumScope::role(id));
        m_lastReadyIDs = readyPortraitIDs();
        m_lastAlbumState = albumStateKey();
        for (auto signal : {&RoleplayAlbum::portraitsChanged, &RoleplayAlbum::busyTargetChanged,
                            &RoleplayAlbum::confirmationChanged})
            connect(m_album, signal, this, &RoleplayCharacterEditor::onAlbumChanged);
        // A second connection for the same signal: besides onAlbumChanged, a change of the busy
        // target also announces the editor itself as changed.
        connect(m_album, &RoleplayAlbum::busyTargetChanged, this, &RoleplayCharacterEditor::changed);
    }
}

QString RoleplayCharacterEditor::roleID() const
{
    return m_original ? jsonOptionalString("id", m_original->raw).value_or(QString()) : QString();
}

// Signals only on a real difference, so a bound input that echoes its value back causes no further
// round.
void RoleplayCharacterEditor::setText(QString &field, const QString &value)
{
    if (field == value)
        return;
    field = value;
    emit changed();
}

void RoleplayCharacterEditor::setGenderRaw(const QString &raw)
{
    const std::optional<RoleplayGender> gender = RoleplayEnum::fromRaw<RoleplayGender>(raw);
    // There is no way back to no gender once one is chosen.
    if (!gender || gender == m_gender)
        return;
    m_gender = gender;
    emit changed();
}

bool RoleplayCharacterEditor::hasChanges() const
{
    // Paired with textKeys by index, so both lists need the same order and length. Texts are
    // compared untrimmed: "Ann " against a stored "Ann" is a change.
    const QString *texts[] = {&m_name,  &m_description, &m_prompt,   &m_appearance, &m_firstMessage,
                              &m_exampleDialogue, &m_likes, &m_dislikes, &m_avatar};
    for (size_t i = 0; i < std::size(textKeys); ++i)
        if (*texts[i] != rawString(m_original, textKeys[i]))
            return true;
    const std::optional<RoleplayGender> baseline = m_original ? m_original->gender() : RoleplayGender::male;
    return m_gender != baseline || !m_pendingReferences.isEmpty() || !m_removedReferenceIDs.isEmpty();
}

// Signals even when the same message is set again, unlike the setters that compare first.
void RoleplayCharacterEditor::setError(const QString &message)
{
    m_errorMessage = message;
    emit changed();
}

void RoleplayCharacterEditor::clearError()
{
    if (!m_errorMessage)
        return;
    m_errorMessage.reset();
    emit changed();
}

void RoleplayCharacterEditor::setShowingDiscardConfirm(bool showing)
{
    if (m_showingDiscardConfirm == showing)
        return;
    m_showingDiscardConfirm = showing;
    emit changed();
}

void RoleplayCharacterEditor::cancel()
{
    if (m_isSaving)
        return;
    if (hasChanges())
        setShowingDiscardConfirm(true);
    else
        emit closeRequested();
}

// --- save

QCoro::Task<> RoleplayCharacterEditor::save()
{
    // Nothing suspends between this test and setting m_isSaving below, so a second call on the
    // same thread cannot slip in between.
    if (m_isSaving)
        co_return;
    const QString name = m_name.trimmed();
    if (name.isEmpty()) {
        setError(localized(QStringLiteral("roleplay.editor.nameRequired")));
        co_return;
    }
    if (m_prompt.trimmed().isEmpty()) {
        setError(localized(QStringLiteral("roleplay.editor.promptRequired")));
        co_return;
    }
    const QString ownID = roleID();
    for (const RoleCard &card : m_store.roles()) {
        // The card being edited is left out, or keeping its own name would be refused as a
        // duplicate.
        if (jsonOptionalString("id", card.raw).value_or(QString()) == ownID)
            continue;
        if (samePersonName(jsonString("name", card.raw).trimmed(), name)) {
            setError(localized(QStringLiteral("roleplay.editor.nameDuplicate")));
            co_return;
        }
    }

    // Editing starts from a copy of the original, so keys in its JSON that the form does not show
    // are kept.
    RoleCard card = m_isEditing ? *m_original : RoleCard(JSONObject::object());
    // One entry shorter than textKeys: avatar, the last key, is written separately below without
    // trimming. The loop must therefore run to the size of this array.
    const QString *texts[] = {&m_name,  &m_description, &m_prompt,   &m_appearance, &m_firstMessage,
                              &m_exampleDialogue, &m_likes, &m_dislikes};
    for (size_t i = 0; i < std::size(texts); ++i)
        setString(texts[i]->trimmed(), textKeys[i], card.raw);
    card.setGender(m_gender);
    setString(m_avatar, "avatar", card.raw);

    m_isSaving = true;
    emit changed();
    // The editor may be destroyed while the coroutine waits, so after each co_await `self` is
    // tested before any member is touched.
    QPointer<RoleplayCharacterEditor> self(this);
    RoleplayStore *store = &m_store;
    RoleCard stored;
    try {
        QCoro::Task<RoleCard> saving = store->saveRole(card);
        stored = co_await std::move(saving);
    } catch (...) {
        const QString message = describeError(std::current_exception());
        if (self) {
            // Reset before setError, whose signal then announces the message and the end of saving
            // together.
            self->m_isSaving = false;
            self->setError(message);
        }
        co_return;
    }
    if (!self)
        co_return;
    // From here on the editor edits the stored card: a retry updates it instead of creating a
    // second one, and the duplicate test knows it as its own.
    m_original = stored;
    m_isEditing = true;

    QList<QByteArray> added;
    for (const PendingReference &pending : std::as_const(m_pendingReferences))
        added.append(pending.data);
    // A fixed list, because the progress count is applied to it by position after a failure; the
    // member may change during the wait.
    const QStringList removed(m_removedReferenceIDs.cbegin(), m_removedReferenceIDs.cend());
    // Shared with the sync so that its counts can still be read here after it has thrown.
    auto progress = std::make_shared<RoleplayStore::ReferenceSyncProgress>();
    std::optional<QString> syncError;
    try {
        QCoro::Task<> syncing = store->syncReferences(stored.id(), added, removed, progress);
        co_await std::move(syncing);
    } catch (...) {
        syncError = describeError(std::current_exception());
    }
    if (!self)
        co_return;
    if (syncError) {
        // What the service took is not sent again.
        for (int i = 0; i < progress->removed && i < removed.size(); ++i)
            m_removedReferenceIDs.remove(removed[i]);
        // Counts from the front, in the order the images were handed over: with three pending and
        // one added, the first goes and two remain for the retry. The bound covers a list that
        // became shorter during the wait.
        m_pendingReferences.remove(0, std::min<qsizetype>(progress->added, m_pendingReferences.size()));
        m_isSaving = false;
        setError(*syncError);
        co_return;
    }
    // Both signals go out while m_isSaving is still true, so a handler that calls cancel() or
    // save() gets an immediate return.
    emit saved(stored.id());
    emit closeRequested();
    m_isSaving = false;
    emit changed();
}

// Starts save() for callers that cannot await it. The lambda uses the editor it is handed and
// captures nothing.
void RoleplayCharacterEditor::runSave()
{
    launchFor(this, [](RoleplayCharacterEditor &self) { return self.save(); }, QStringLiteral("character save"));
}

} // namespace halvern
