#pragma once

namespace halvern::RoleplayScrollFollow {

// Less than this much content below the visible part counts as reading at the end.
inline constexpr double nearBottomDistance = 160;

// Content below the visible part is strictly under 160 pt; overscroll at the end (a negative
// remainder) and a list shorter than its view count as near.
inline bool isNearBottom(double contentHeight, double contentY, double viewportHeight)
{
    return contentHeight - contentY - viewportHeight < nearBottomDistance;
}

// Streamed text of the last line is followed, without animation, only while the reader is near
// the end.
inline bool followsStreamedText(bool nearBottom)
{
    return nearBottom;
}

// A change in the number of lines scrolls (animated) when the reader is near the end, and
// always for a new player line.
inline bool followsNewMessage(bool nearBottom, bool lastIsPlayerLine)
{
    return nearBottom || lastIsPlayerLine;
}

} // namespace halvern::RoleplayScrollFollow
