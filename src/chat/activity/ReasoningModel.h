#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// One reasoning part: its text and whether it is open. Starts closed; the flag lives here so it
// survives the view being recycled while the list scrolls.
class ReasoningModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY expandedChanged)

public:
    using QObject::QObject;

    QString text() const { return m_text; }
    void setText(const QString &text)
    {
        if (text == m_text)
            return;
        m_text = text;
        emit textChanged();
    }
    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded)
    {
        if (expanded == m_expanded)
            return;
        m_expanded = expanded;
        emit expandedChanged();
    }
    Q_INVOKABLE void toggle() { setExpanded(!m_expanded); }

signals:
    void textChanged();
    void expandedChanged();

private:
    QString m_text;
    bool m_expanded = false;
};

} // namespace halvern
