#include "FollowTracker.h"

#include "ChatView.h"
#include "model/records/ConversationRecord.h"

#include <utility>

namespace halvern {

void FollowTracker::setView(ChatView *view)
{
    if (m_view == view)
        return;
    m_view = view;
    m_last.reset();
    emit viewChanged();
}

FollowTracker::Sample FollowTracker::sampleOf(double offsetY, double visibleHeight, double contentHeight)
{
    return Sample{offsetY, offsetY + visibleHeight >= contentHeight - bottomTolerance};
}

void FollowTracker::observe(double offsetY, double visibleHeight, double contentHeight, bool moved)
{
    observe(sampleOf(offsetY, visibleHeight, contentHeight), moved);
}

void FollowTracker::observe(const Sample &sample, bool moved)
{
    if (m_last && *m_last == sample)
        return;
    const std::optional<Sample> previous = std::exchange(m_last, sample);
    if (!m_view)
        return;
    // Rows drawn or redrawn at another height (a long reply's blocks replacing their estimates)
    // move the end while the view stands still: that is no scroll of the user's.
    if (!moved && !sample.atBottom && m_view->autoFollow()) {
        emit endMoved();
        return;
    }
    m_view->setIsAtBottom(sample.atBottom);
    if (sample.atBottom)
        m_view->setAutoFollow(true);
    else if (moved && previous && sample.offsetY < previous->offsetY - upwardThreshold)
        m_view->setAutoFollow(false);
    // Otherwise the content grew or the user scrolled down short of the end: unchanged.
}

void FollowTracker::resumeFollowing()
{
    if (m_view)
        m_view->setAutoFollow(true);
}

} // namespace halvern
