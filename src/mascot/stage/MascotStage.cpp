/*
 * Passes the scene of the screen shown last to whoever draws the mascot. An entry claims the
 * shared stage with its id when it comes on screen, and later updates and releases count only
 * while that id is still the owner. Scenes cross to QML as maps, and setters drop equal values so
 * that bindings don't rerun. A separate shared flag holds whether the mascot is hidden.
 */
#include "MascotStage.h"

#include <QCoreApplication>
#include <QQmlEngine>

namespace halvern {

bool operator==(const MascotScene &a, const MascotScene &b)
{
    // Decides whether a scene change is announced: a field left out here could change without
    // anyone being notified.
    return a.baseMood == b.baseMood && a.status == b.status && a.statusID == b.statusID && a.cue == b.cue
           && a.tips == b.tips && a.busyLines == b.busyLines && a.canDoze == b.canDoze;
}

QVariantMap MascotScene::toVariant() const
{
    return {{"baseMood", MascotMoods::name(baseMood)},
            {"status", status ? QVariant(status->toVariant()) : QVariant()},
            {"statusID", statusID},
            {"cue", cue ? QVariant(cue->toVariant()) : QVariant()},
            {"tips", groupsToVariant(tips)},
            {"busyLines", linesToVariant(busyLines)},
            {"canDoze", canDoze}};
}

MascotScene MascotScene::fromVariant(const QVariant &value)
{
    const QVariantMap map = value.toMap();
    MascotScene scene;
    scene.baseMood = MascotMoods::fromName(map.value("baseMood").toString()).value_or(MascotMood::idle);
    scene.status = MascotLine::fromVariant(map.value("status"));
    // A plain value() would replace the default 0 with an invalid variant when the key is missing.
    if (map.contains("statusID"))
        scene.statusID = map.value("statusID");
    scene.cue = MascotCue::fromVariant(map.value("cue"));
    scene.tips = groupsFromVariant(map.value("tips"));
    scene.busyLines = linesFromVariant(map.value("busyLines"));
    scene.canDoze = map.value("canDoze", true).toBool();
    return scene;
}

// --- stage -----------------------------------------------------------------------------------

MascotStage &MascotStage::shared()
{
    static MascotStage stage;
    return stage;
}

MascotStage *MascotStage::create(QQmlEngine *, QJSEngine *)
{
    // Keeps the QML engine from deleting a function-local static.
    QQmlEngine::setObjectOwnership(&shared(), QQmlEngine::CppOwnership);
    return &shared();
}

void MascotStage::setScene(const std::optional<MascotScene> &scene)
{
    if (m_scene == scene)
        return;
    m_scene = scene;
    emit sceneChanged();
}

void MascotStage::setOwner(const std::optional<QUuid> &owner)
{
    if (m_owner == owner)
        return;
    m_owner = owner;
    emit ownerChanged();
}

void MascotStage::update(const MascotScene &scene, const QUuid &owner)
{
    if (m_owner == owner)
        setScene(scene);
}

void MascotStage::release(const QUuid &owner)
{
    // Screens can overlap: if B comes on screen before A leaves, the owner is already B, and A's
    // release must not clear B's scene.
    if (m_owner != owner)
        return;
    setOwner(std::nullopt);
    setScene(std::nullopt);
}

// --- entry -----------------------------------------------------------------------------------

MascotStageEntry::MascotStageEntry(QObject *parent) : QObject(parent) {}

MascotStageEntry::~MascotStageEntry()
{
    if (m_shown)
        MascotStage::shared().release(m_id);
}

void MascotStageEntry::setScene(const MascotScene &scene)
{
    if (m_scene == scene)
        return;
    m_scene = scene;
    emit sceneChanged();
    if (m_shown)
        MascotStage::shared().update(m_scene, m_id);
}

void MascotStageEntry::setOnScreen(bool value)
{
    if (m_onScreen == value)
        return;
    m_onScreen = value;
    emit onScreenChanged();
    // QML may set onScreen before scene, so publishing waits for componentComplete().
    if (!m_complete)
        return;
    if (value)
        cameOnScreen();
    else
        leftScreen();
}

void MascotStageEntry::componentComplete()
{
    m_complete = true;
    // onScreen starts out true, so an entry that never sets it publishes here.
    if (m_onScreen)
        cameOnScreen();
}

void MascotStageEntry::cameOnScreen()
{
    m_shown = true;
    auto &stage = MascotStage::shared();
    // The owner goes first, so sceneChanged handlers already see the new one; ownerChanged
    // handlers still see the previous scene.
    stage.setOwner(m_id);
    stage.setScene(m_scene);
}

void MascotStageEntry::leftScreen()
{
    m_shown = false;
    MascotStage::shared().release(m_id);
}

// --- layout ----------------------------------------------------------------------------------

MascotLayout &MascotLayout::shared()
{
    static MascotLayout layout;
    return layout;
}

MascotLayout *MascotLayout::create(QQmlEngine *, QJSEngine *)
{
    QQmlEngine::setObjectOwnership(&shared(), QQmlEngine::CppOwnership);
    return &shared();
}

void MascotLayout::setHidden(bool value)
{
    if (m_hidden == value)
        return;
    m_hidden = value;
    emit hiddenChanged();
}

} // namespace halvern
