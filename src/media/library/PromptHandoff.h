#pragma once

#include "model/values/StoredEnums.h"

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace halvern {

// Carries a prompt from the media detail screen to the studio of the same kind. Lives only in
// memory: a prompt still waiting when the application quits is lost. Main thread only.
class PromptHandoff : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // A waiting prompt as text, or undefined while none waits.
    Q_PROPERTY(QVariant imagePrompt READ imagePromptValue NOTIFY imagePromptChanged)
    Q_PROPERTY(QVariant videoPrompt READ videoPromptValue NOTIFY videoPromptChanged)

public:
    static PromptHandoff &shared();
    static PromptHandoff *create(QQmlEngine *, QJSEngine *);

    std::optional<QString> imagePrompt() const { return m_imagePrompt; }
    std::optional<QString> videoPrompt() const { return m_videoPrompt; }
    void setImagePrompt(const std::optional<QString> &prompt);
    void setVideoPrompt(const std::optional<QString> &prompt);

    // Replaces what waits for that kind; the other kind's prompt stays.
    void setPrompt(const QString &prompt, MediaKind kind);
    Q_INVOKABLE void setPrompt(const QString &prompt, const QString &kindRaw);
    // The studio of `kind` takes its waiting prompt: the field empties and the text comes back.
    std::optional<QString> takePrompt(MediaKind kind);

signals:
    void imagePromptChanged();
    void videoPromptChanged();

private:
    PromptHandoff() = default;
    QVariant imagePromptValue() const { return m_imagePrompt ? QVariant(*m_imagePrompt) : QVariant(); }
    QVariant videoPromptValue() const { return m_videoPrompt ? QVariant(*m_videoPrompt) : QVariant(); }

    std::optional<QString> m_imagePrompt;
    std::optional<QString> m_videoPrompt;
};

} // namespace halvern
