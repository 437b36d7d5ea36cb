/*
 * Turns host inputs, taps, pets and timers into a face, a bubble and a sleep flag, which the view
 * follows through signals. Text goes through speak(), which fills the queue, and showNext(), which
 * shows one line and schedules what follows; react() changes only the face. Running timers are not
 * stopped: each one captures a counter value and does nothing once that counter has moved on.
 * Before appear() the input setters only store and signal. Afterwards a new status must be set
 * before its statusID, because only the ID change speaks. Greeting, rotations and spoken statuses
 * are shared by all instances.
 */
#include "TalkingMascotModel.h"

#include "platform/i18n/Localization.h"

#include <QRandomGenerator>

#include <algorithm>
#include <random>

namespace halvern {

namespace {

MascotLine line(const char *key, MascotMood mood)
{
    return {localized(QString::fromLatin1(key)), mood};
}

} // namespace

TalkingMascotShared &TalkingMascotShared::instance()
{
    static TalkingMascotShared shared;
    return shared;
}

void TalkingMascotShared::resetForTests()
{
    instance() = TalkingMascotShared{};
}

TalkingMascotModel::TalkingMascotModel(QObject *parent)
    : QObject(parent), m_time(MascotTime::current()), m_lastTap(MascotTime::distantPast),
      m_lastPet(MascotTime::distantPast)
{
}

// --- inputs ----------------------------------------------------------------------------------

void TalkingMascotModel::setBaseMood(MascotMood mood)
{
    if (m_baseMood == mood)
        return;
    m_baseMood = mood;
    emit baseMoodChanged();
    emit faceChanged();
    // A new resting face restarts the doze wait but does not wake a sleeping mascot.
    if (m_appeared)
        bumpActivity();
}

void TalkingMascotModel::setBaseMoodName(const QString &name)
{
    setBaseMood(MascotMoods::fromName(name).value_or(MascotMood::idle));
}

void TalkingMascotModel::setStatus(const std::optional<MascotLine> &status)
{
    if (m_status == status)
        return;
    // Only a new statusID asks for the status again.
    m_status = status;
    emit statusChanged();
    // accessibleValue falls back to the status text and notifies through bubbleChanged, so this
    // signal is needed although the bubble itself has not changed.
    emit bubbleChanged();
}

QVariant TalkingMascotModel::statusValue() const
{
    return m_status ? QVariant(m_status->toVariant()) : QVariant();
}

void TalkingMascotModel::setStatusValue(const QVariant &value)
{
    setStatus(MascotLine::fromVariant(value));
}

void TalkingMascotModel::setStatusID(const QVariant &id)
{
    // The types are compared as well because QVariant can treat values of different types as
    // equal, for example int 1 and double 1.0, while statusKey() tells them apart.
    if (m_statusID == id && m_statusID.metaType() == id.metaType())
        return;
    m_statusID = id;
    emit statusIDChanged();
    if (m_appeared)
        runStatusTask();
}

void TalkingMascotModel::setCue(const std::optional<MascotCue> &cue)
{
    if (m_cue == cue)
        return;
    m_cue = cue;
    emit cueChanged();
    // A cue that arrives before appear() is stored but not played later, since appear() starts
    // only the status and doze tasks.
    if (!m_appeared || !cue)
        return;
    if (cue->line)
        speak({*cue->line});
    else
        react(cue->mood);
}

QVariant TalkingMascotModel::cueValue() const
{
    return m_cue ? QVariant(m_cue->toVariant()) : QVariant();
}

void TalkingMascotModel::setCueValue(const QVariant &value)
{
    setCue(MascotCue::fromVariant(value));
}

void TalkingMascotModel::setTips(const QList<MascotLineGroup> &tips)
{
    if (m_tips == tips)
        return;
    m_tips = tips;
    emit tipsChanged();
}

void TalkingMascotModel::setBusyLines(const QList<MascotLine> &lines)
{
    if (m_busyLines == lines)
        return;
    m_busyLines = lines;
    emit busyLinesChanged();
}

void TalkingMascotModel::setCanDoze(bool value)
{
    if (m_canDoze == value)
        return;
    m_canDoze = value;
    emit canDozeChanged();
    if (!m_appeared)
        return;
    if (!value)
        setAsleep(false);
    bumpActivity();
}

void TalkingMascotModel::setHeld(bool value)
{
    if (m_held == value)
        return;
    m_held = value;
    emit heldChanged();
    emit faceChanged();
}

// --- state -----------------------------------------------------------------------------------

MascotMood TalkingMascotModel::face() const
{
    // Held wins over asleep, then comes the speaking mood and last the base mood. A line's mood is
    // therefore hidden while the mascot is held and shows again on release if the line is still
    // up.
    if (m_held)
        return MascotMood::surprised;
    if (m_asleep)
        return MascotMood::sleepy;
    return m_speakingMood.value_or(m_baseMood);
}

QString TalkingMascotModel::accessibleValue() const
{
    if (m_bubble)
        return *m_bubble;
    return m_status ? m_status->text : QString();
}

void TalkingMascotModel::setAsleep(bool value)
{
    if (m_asleep == value)
        return;
    m_asleep = value;
    emit faceChanged();
}

void TalkingMascotModel::setSpeaking(std::optional<QString> bubble, std::optional<MascotMood> mood)
{
    const bool bubbleMoved = bubble != m_bubble;
    m_bubble = std::move(bubble);
    m_speakingMood = mood;
    if (bubbleMoved)
        emit bubbleChanged();
    emit faceChanged();
}

// --- lines and reactions ---------------------------------------------------------------------

void TalkingMascotModel::showNext()
{
    if (m_pending.isEmpty())
        return;
    const MascotLine next = m_pending.takeFirst();
    setSpeaking(next.text, next.mood);
    ++m_bubbleToken;
    bumpActivity();
    const quint64 token = m_bubbleToken;
    const bool more = !m_pending.isEmpty();
    // With three queued lines the waits are 2800, 2800 and 4000 ms, so the bubble closes after
    // 9600 ms if nothing interrupts.
    m_time.after(more ? queuedLineMs : lastLineMs, this, [this, token, more] {
        // A newer line or reaction took over meanwhile.
        if (m_bubbleToken != token)
            return;
        if (more) {
            showNext();
        } else {
            setSpeaking(std::nullopt, std::nullopt);
            // Starts the doze wait afresh, so sleep comes 40 s after the bubble closes and not 40
            // s after the line appeared.
            bumpActivity();
        }
    });
}

void TalkingMascotModel::speak(const QList<MascotLine> &lines)
{
    setAsleep(false);
    // Replaces the queue instead of appending, so lines not yet shown are dropped.
    m_pending = lines;
    showNext();
}

void TalkingMascotModel::react(MascotMood mood)
{
    setAsleep(false);
    // A visible bubble keeps its own mood; the reaction then only wakes the mascot.
    if (m_bubble)
        return;
    setSpeaking(std::nullopt, mood);
    bumpActivity();
    ++m_bubbleToken;
    const quint64 token = m_bubbleToken;
    m_time.after(reactionMs, this, [this, token] {
        if (m_bubbleToken == token)
            setSpeaking(m_bubble, std::nullopt);
    });
}

// --- tasks tied to a value -------------------------------------------------------------------

void TalkingMascotModel::appear()
{
    if (m_appeared)
        return;
    m_appeared = true;
    runStatusTask();
    // Needed even after runStatusTask(), which starts no doze wait when there is no status or it
    // was already spoken.
    runDozeTask();
}

QString TalkingMascotModel::statusKey() const
{
    // An int id 0 with the text "Hi" gives "int:0", the character 0x1f and "Hi". A string id "0"
    // starts with "QString:0" instead and so counts as a different status.
    return QString::fromLatin1(m_statusID.typeName()) + QLatin1Char(':') + m_statusID.toString() + QChar(0x1f)
           + (m_status ? m_status->text : QString());
}

void TalkingMascotModel::runStatusTask()
{
    const quint64 generation = ++m_statusGeneration; // cancels the earlier run
    if (!m_status)
        return;
    const QString key = statusKey();
    if (TalkingMascotShared::instance().spokenStatuses.contains(key))
        return;
    speak({*m_status});
    // Recorded only when the status stayed for a second.
    m_time.after(statusRecordMs, this, [this, generation, key] {
        if (generation == m_statusGeneration)
            TalkingMascotShared::instance().spokenStatuses.insert(key);
    });
}

void TalkingMascotModel::bumpActivity()
{
    ++m_activity;
    if (m_appeared)
        runDozeTask();
}

void TalkingMascotModel::runDozeTask()
{
    const quint64 generation = ++m_dozeGeneration;
    m_time.after(dozeMs, this, [this, generation] {
        if (generation != m_dozeGeneration)
            return;
        if (m_canDoze && !m_bubble && !m_speakingMood)
            setAsleep(true);
    });
}

// --- taps and pets ---------------------------------------------------------------------------

void TalkingMascotModel::tap()
{
    const qint64 now = m_time.nowMs();
    auto &shared = TalkingMascotShared::instance();
    // The end of a long press that just petted, or the click that ends a drag.
    if (now - m_lastPet <= afterPetMs || now - shared.dragEndedAt <= afterDragMs)
        return;
    // Taps 799 ms apart extend the streak, taps 800 ms apart start again at 1. Taps swallowed
    // above leave both the streak and m_lastTap untouched.
    m_pokeStreak = now - m_lastTap < streakMs ? m_pokeStreak + 1 : 1;
    m_lastTap = now;
    if (m_pokeStreak < 5) {
        if (m_asleep) {
            speak({line("mascot.wokenUp", MascotMood::surprised)});
        } else if (!m_pending.isEmpty()) {
            showNext();
        } else if (!m_busyLines.isEmpty()) {
            // The modulo keeps the shared counter in range for lists of different length: a count
            // of 4 gives index 1 with three lines and index 0 with two.
            const MascotLine busy = m_busyLines[shared.busyCount % m_busyLines.size()];
            speak({busy});
            ++shared.busyCount;
        } else {
            speak(pickLine());
        }
    } else {
        // Back to 0, so the fifth tap skips the huff below and a quick sixth one counts as 1.
        m_pokeStreak = 0;
        speak({line("mascot.dizzy", MascotMood::dizzy)});
    }
    // Has to run after speak(), which sets the line's own mood. The third and fourth quick taps
    // keep the text but show huff until the next line or the end of this one.
    if (m_pokeStreak > 2) {
        m_speakingMood = MascotMood::huff;
        emit faceChanged();
    }
}

void TalkingMascotModel::pet()
{
    m_lastPet = m_time.nowMs();
    auto &shared = TalkingMascotShared::instance();
    static const std::pair<const char *, MascotMood> pets[] = {
        {"mascot.pet1", MascotMood::love}, {"mascot.pet2", MascotMood::shy}, {"mascot.pet3", MascotMood::love}};
    const auto &[key, mood] = pets[shared.petCount % 3];
    speak({line(key, mood)});
    ++shared.petCount;
}

MascotLine TalkingMascotModel::greeting(const QDateTime &at)
{
    // Whole hours decide, so 10:59 is still morning and 11:00 is noon. Hours 23 to 4 fall through
    // to the late-night line.
    const int hour = at.toLocalTime().time().hour();
    if (hour >= 5 && hour <= 10)
        return line("mascot.greet.morning", MascotMood::wave);
    if (hour >= 11 && hour <= 13)
        return line("mascot.greet.noon", MascotMood::wave);
    if (hour >= 14 && hour <= 17)
        return line("mascot.greet.afternoon", MascotMood::wave);
    if (hour >= 18 && hour <= 22)
        return line("mascot.greet.evening", MascotMood::wave);
    return line("mascot.greet.lateNight", MascotMood::sleepy);
}

QList<MascotLineGroup> TalkingMascotModel::chatTips()
{
    using M = MascotMood;
    return {
        {line("mascot.chat.intro1", M::happy), line("mascot.chat.intro2", M::proud), line("mascot.chat.intro3", M::happy)},
        {line("mascot.chat.guess1", M::thinking), line("mascot.chat.guess2", M::love)},
        {line("mascot.chat.rephrase1", M::thinking), line("mascot.chat.rephrase2", M::proud)},
        {line("mascot.chat.studio1", M::thinking), line("mascot.chat.studio2", M::happy)},
        {line("mascot.chat.slash", M::proud)},
        {line("mascot.chat.attach", M::happy)},
        {line("mascot.chat.water", M::happy)},
        {line("mascot.chat.longPress", M::proud)},
        {line("mascot.chat.company", M::shy)},
    };
}

MascotLineGroup TalkingMascotModel::pickLine()
{
    auto &shared = TalkingMascotShared::instance();
    if (!shared.greeted) {
        shared.greeted = true;
        return {greeting(m_time.now())};
    }
    QList<MascotLineGroup> candidates;
    if (m_status)
        candidates.append({*m_status});
    candidates += m_tips;
    candidates += chatTips();
    // At least nine because of the built-in groups, so the bag is not empty after a refill. With a
    // status and two host tips it is 12.
    const int count = int(candidates.size());
    // The bag holds positions in candidates, so a changed count forces a refill; an old position
    // could otherwise lie past the end.
    if (shared.tipBag.isEmpty() || shared.tipBagSize != count) {
        shared.tipBag.clear();
        for (int i = 0; i < count; ++i)
            shared.tipBag.append(i);
        std::shuffle(shared.tipBag.begin(), shared.tipBag.end(), *QRandomGenerator::global());
        // Never the same group twice in a row, also across a refill.
        if (shared.tipBag.size() > 1 && shared.lastTip && shared.tipBag.first() == *shared.lastTip)
            std::swap(shared.tipBag[0], shared.tipBag[1]);
        shared.tipBagSize = count;
    }
    const int index = shared.tipBag.takeFirst();
    shared.lastTip = index;
    return candidates[index];
}

} // namespace halvern
