/*
 * Holds a code block's text and a copied flag that a single-shot timer turns off again. Setting
 * either to the value it already has emits nothing.
 */
#include "chat/markdown/CodeBlockState.h"

#include <QClipboard>
#include <QGuiApplication>

namespace halvern {

CodeBlockState::CodeBlockState(QObject *parent) : QObject(parent)
{
    m_reset.setSingleShot(true);
    m_reset.setInterval(kCopiedMs);
    connect(&m_reset, &QTimer::timeout, this, [this] { setCopied(false); });
}

void CodeBlockState::setCode(const QString &code)
{
    if (code == m_code)
        return;
    m_code = code;
    emit codeChanged();
}

void CodeBlockState::copyCode()
{
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(m_code);
    }
    setCopied(true);
    // Starting a running QTimer restarts it: a second copy 1 s after the first keeps the flag up
    // until 2.5 s.
    m_reset.start();
}

void CodeBlockState::copyText(const QString &text) const
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

void CodeBlockState::setCopied(bool copied)
{
    if (copied == m_copied)
        return;
    m_copied = copied;
    emit copiedChanged();
}

} // namespace halvern
