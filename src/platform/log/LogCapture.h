#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace halvern {

// Collects the lines written to the log while it lives, so tests can assert exact texts.
// Lines still go to the previous handler. One capture at a time, on any thread.
class LogCapture {
public:
    struct Line {
        QtMsgType type;
        QString category;
        QString message;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QList<Line> lines() const;
    // Messages of one category ("HalvernAI.models"), in order.
    QStringList messages(const QString &category) const;
    bool contains(const QString &category, const QString &message) const;
    void clear();
};

} // namespace halvern
