#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace halvern {

class UserDefaults;

// The width of the side panel beside the chat: remembered in "mac.codePanel.width", shown
// clamped to 280…560, changed by dragging the handle on its leading edge. The preference is
// written once, when a drag ends.
class CodePanelWidth : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double shownWidth READ shownWidth NOTIFY widthChanged)
    Q_PROPERTY(bool isDragging READ isDragging NOTIFY widthChanged)
    Q_PROPERTY(bool isHoveringHandle READ isHoveringHandle WRITE setHoveringHandle NOTIFY hoverChanged)
    // The handle draws itself strong while hovered or dragged.
    Q_PROPERTY(bool handleActive READ handleActive NOTIFY hoverChanged)

public:
    static constexpr double kMinimumWidth = 280;
    static constexpr double kMaximumWidth = 560;
    static constexpr double kDefaultWidth = 340;
    static constexpr double kMinimumChatWidth = 420;

    explicit CodePanelWidth(QObject *parent = nullptr);
    // Tests hand their own store.
    CodePanelWidth(UserDefaults &defaults, QObject *parent = nullptr);

    static double clamped(double width);
    // The panel's width in a layout `layoutWidth` wide, from the remembered `shownWidth`: never
    // under 280 while the chat keeps 420 beside it; where even that does not fit (a large scale
    // factor on a small screen) both narrow in proportion, so neither leaves the layout.
    Q_INVOKABLE static double fittedPanelWidth(double shownWidth, double layoutWidth);
    // The least width the layout asks of the window: room for the chat and the shown panel, but
    // no more than `room`, what the screen leaves it (none known: 0 or less).
    Q_INVOKABLE static double leastLayoutWidth(bool panelPresented, double room);

    double storedWidth() const;
    double shownWidth() const;
    bool isDragging() const { return m_dragStartWidth.has_value(); }
    bool isHoveringHandle() const { return m_hovering; }
    void setHoveringHandle(bool hovering);
    bool handleActive() const { return m_hovering || isDragging(); }

    // Each change of a drag, with its horizontal translation in points since the drag began.
    Q_INVOKABLE void dragChanged(double translation);
    Q_INVOKABLE void dragEnded();

signals:
    void widthChanged();
    void hoverChanged();

private:
    UserDefaults &m_defaults;
    std::optional<double> m_dragStartWidth;
    std::optional<double> m_dragWidth;
    bool m_hovering = false;
};

} // namespace halvern
