#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// The tool presentation table and long-text pieces for QML views.
class ToolPresentationQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ToolPresentation)
    QML_SINGLETON

public:
    using QObject::QObject;

    // `revision` only makes bindings re-read the localised texts when the language changes.
    Q_INVOKABLE QString title(const QString &name, int revision = 0) const;
    Q_INVOKABLE QString icon(const QString &name) const;
    Q_INVOKABLE QString callSummary(const QString &name, const QString &input, int revision = 0) const;
    // One of "primary", "secondary", "added" or "removed" per line of the diff (split at every
    // line feed, so a trailing one gives a last, empty line).
    Q_INVOKABLE QStringList diffLineStyles(const QString &diff) const;
    Q_INVOKABLE QStringList chunks(const QString &text) const;
};

} // namespace halvern
