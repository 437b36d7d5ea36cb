#pragma once

#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// The copy button of a code block: copying puts the code on the clipboard and shows the copied
// state for 1.5 s after the last copy.
class CodeBlockState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)
public:
    static constexpr int kCopiedMs = 1500;

    explicit CodeBlockState(QObject *parent = nullptr);

    QString code() const { return m_code; }
    void setCode(const QString &code);
    bool copied() const { return m_copied; }
    int copiedInterval() const { return m_reset.interval(); }

    Q_INVOKABLE void copyCode();
    // Puts part of the code (a selection) on the clipboard, without the copied state.
    Q_INVOKABLE void copyText(const QString &text) const;

signals:
    void codeChanged();
    void copiedChanged();

private:
    void setCopied(bool copied);

    QString m_code;
    bool m_copied = false;
    QTimer m_reset;
};

} // namespace halvern
