#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace halvern {

class ChatView;

// Decides whether the message list follows a streaming reply. It turns the list's geometry into
// samples and writes the screen's `isAtBottom` and `autoFollow`: following stops as soon as the
// user moves the content up, and resumes by itself back near the end. Rows changing height never
// stop it. Main thread only.
class FollowTracker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ChatView.h")
    Q_PROPERTY(halvern::ChatView *view READ view WRITE setView NOTIFY viewChanged)

public:
    // The visible end counts as the end of the list within this distance.
    static constexpr double bottomTolerance = 12.0;
    // An upward move of more than this is the user's, never layout jitter.
    static constexpr double upwardThreshold = 1.0;

    struct Sample {
        double offsetY = 0;
        bool atBottom = true;
        friend bool operator==(const Sample &, const Sample &) = default;
    };

    using QObject::QObject;

    ChatView *view() const { return m_view; }
    void setView(ChatView *view);

    static Sample sampleOf(double offsetY, double visibleHeight, double contentHeight);

    // One geometry reading of the list: its content offset, the height of the visible area, the
    // height of the content, and whether the view itself moved since the last reading (else
    // only rows changed their height).
    Q_INVOKABLE void observe(double offsetY, double visibleHeight, double contentHeight, bool moved = true);
    void observe(const Sample &sample, bool moved = true);
    // The jump button: follow again (the list then scrolls to its end).
    Q_INVOKABLE void resumeFollowing();

signals:
    void viewChanged();
    // Rows changed their height while the end was followed and the end left the view: the list
    // is to go back to it.
    void endMoved();

private:
    QPointer<ChatView> m_view;
    std::optional<Sample> m_last;
};

} // namespace halvern
