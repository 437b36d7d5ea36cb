/*
 * Holds at most one waiting prompt per kind in a single object that C++ and QML share. setPrompt()
 * fills the slot of a kind, takePrompt() empties it, and both go through the setters, which signal
 * only real changes.
 */
#include "media/library/PromptHandoff.h"

#include <QQmlEngine>

namespace halvern {

PromptHandoff &PromptHandoff::shared()
{
    // Never deleted, so it stays usable until the process ends.
    static PromptHandoff *instance = new PromptHandoff;
    return *instance;
}

PromptHandoff *PromptHandoff::create(QQmlEngine *, QJSEngine *)
{
    PromptHandoff *instance = &shared();
    // Without this the QML engine would own the singleton and delete it along with itself.
    QQmlEngine::setObjectOwnership(instance, QQmlEngine::CppOwnership);
    return instance;
}

void PromptHandoff::setImagePrompt(const std::optional<QString> &prompt)
{
    if (m_imagePrompt == prompt)
        return;
    m_imagePrompt = prompt;
    emit imagePromptChanged();
}

void PromptHandoff::setVideoPrompt(const std::optional<QString> &prompt)
{
    if (m_videoPrompt == prompt)
        return;
    m_videoPrompt = prompt;
    emit videoPromptChanged();
}

void PromptHandoff::setPrompt(const QString &prompt, MediaKind kind)
{
    if (kind == MediaKind::video)
        setVideoPrompt(prompt);
    else
        setImagePrompt(prompt);
}

void PromptHandoff::setPrompt(const QString &prompt, const QString &kindRaw)
{
    // Only the exact text "video" means video; anything else, "Video" included, goes to the image
    // slot.
    setPrompt(prompt, kindRaw == QLatin1String("video") ? MediaKind::video : MediaKind::image);
}

std::optional<QString> PromptHandoff::takePrompt(MediaKind kind)
{
    // Copied before the slot is cleared; a second take returns none.
    std::optional<QString> waiting = kind == MediaKind::video ? m_videoPrompt : m_imagePrompt;
    if (waiting) {
        if (kind == MediaKind::video)
            setVideoPrompt(std::nullopt);
        else
            setImagePrompt(std::nullopt);
    }
    return waiting;
}

} // namespace halvern
