/*
 * Serves the panel's width from two sources: the stored preference and, during a drag, a temporary
 * width that overrides it. `dragChanged` moves only the temporary one; `dragEnded` drops it and
 * writes its last value to the defaults.
 */
#include "CodePanelWidth.h"

#include "platform/defaults/UserDefaults.h"

#include <algorithm>

namespace halvern {

namespace {
const QString kWidthKey = QStringLiteral("mac.codePanel.width");
} // namespace

CodePanelWidth::CodePanelWidth(QObject *parent) : CodePanelWidth(UserDefaults::standard(), parent) {}

CodePanelWidth::CodePanelWidth(UserDefaults &defaults, QObject *parent) : QObject(parent), m_defaults(defaults)
{
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == kWidthKey)
            emit widthChanged();
    });
}

double CodePanelWidth::clamped(double width)
{
    return std::clamp(width, kMinimumWidth, kMaximumWidth);
}

double CodePanelWidth::fittedPanelWidth(double shownWidth, double layoutWidth)
{
    // From 420 + 280 = 700 up, both minimums fit. At 800 with a remembered 500, the chat's 420
    // leaves the panel 380.
    if (layoutWidth >= kMinimumChatWidth + kMinimumWidth)
        return std::max(kMinimumWidth, std::min(clamped(shownWidth), layoutWidth - kMinimumChatWidth));
    // Below that both shrink by the same factor: at 350 the panel gets 140 and the chat keeps 210.
    return std::max(0.0, layoutWidth) * kMinimumWidth / (kMinimumChatWidth + kMinimumWidth);
}

double CodePanelWidth::leastLayoutWidth(bool panelPresented, double room)
{
    const double wanted = kMinimumChatWidth + (panelPresented ? kMinimumWidth : 0);
    return room > 0 ? std::min(wanted, room) : wanted;
}

double CodePanelWidth::storedWidth() const
{
    return m_defaults.numberOr(kWidthKey, kDefaultWidth);
}

double CodePanelWidth::shownWidth() const
{
    return clamped(m_dragWidth.value_or(storedWidth()));
}

void CodePanelWidth::setHoveringHandle(bool hovering)
{
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    emit hoverChanged();
}

void CodePanelWidth::dragChanged(double translation)
{
    const bool starting = !m_dragStartWidth;
    // Fixed once per drag, because each translation counts from the drag's start; adding it to the
    // current width would count earlier movement again.
    if (starting)
        m_dragStartWidth = storedWidth();
    // Towards the leading side (a negative translation) the panel grows.
    m_dragWidth = clamped(*m_dragStartWidth - translation);
    emit widthChanged();
    if (starting)
        emit hoverChanged();
}

void CodePanelWidth::dragEnded()
{
    // Copied out first, since both drag values are cleared before the write; a reader reacting to
    // it then gets the stored width.
    const std::optional<double> finished = m_dragWidth;
    const bool wasDragging = isDragging();
    m_dragWidth.reset();
    m_dragStartWidth.reset();
    if (finished)
        m_defaults.setDouble(kWidthKey, *finished);
    emit widthChanged();
    if (wasDragging)
        emit hoverChanged();
}

} // namespace halvern
