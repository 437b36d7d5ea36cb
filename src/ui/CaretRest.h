#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

namespace halvern {

// The text cursor stops blinking after a while without input and stands lit, as it does in the
// desktop's own (GTK) applications; a key, a click, a wheel turn or a focus change sets it
// blinking again. A blinking cursor draws the window twice a second for as long as the app
// stays open, however long nobody types. Installed on the application.
class CaretRest : public QObject {
public:
    // GTK's own default: ten seconds.
    static constexpr std::chrono::milliseconds defaultRest{10000};

    static CaretRest &shared();
    explicit CaretRest(std::chrono::milliseconds rest, QObject *parent = nullptr);
    ~CaretRest() override;

    bool isResting() const { return m_resting; }
    // Rests the cursor now, until the next input: while a reply streams the window is drawn at
    // every update anyway, and a blink between them would be a frame of its own.
    void restNow() { rest(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void wake();
    void rest();

    QTimer m_timer;
    int m_flashTime = 0; // the desktop's, kept while the cursor rests
    bool m_resting = false;
};

} // namespace halvern
