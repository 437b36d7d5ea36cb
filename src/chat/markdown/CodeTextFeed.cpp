#include "chat/markdown/CodeTextFeed.h"

#include "chat/markdown/MarkdownSupport.h"

#include <QQuickTextDocument>
#include <QTextCursor>
#include <QTextDocument>

namespace halvern {

namespace {

// The text a code block shows: a newline at its end closes the last line, it opens no empty one.
QString shownText(const QString &code)
{
    return code.endsWith(QLatin1Char('\n')) ? code.left(code.size() - 1) : code;
}

} // namespace

CodeTextFeed::CodeTextFeed(QObject *parent) : QObject(parent) {}

void CodeTextFeed::setTarget(QObject *target)
{
    if (m_target == target)
        return;
    m_target = target;
    emit targetChanged();
    refresh();
}

void CodeTextFeed::setCode(const QString &code)
{
    if (m_code == code)
        return;
    m_code = code;
    emit codeChanged();
    refresh();
}

void CodeTextFeed::setLanguage(const QString &language)
{
    if (m_language == language)
        return;
    m_language = language;
    emit languageChanged();
    refresh();
}

void CodeTextFeed::setStreaming(bool streaming)
{
    if (m_streaming == streaming)
        return;
    m_streaming = streaming;
    emit streamingChanged();
    refresh();
}

void CodeTextFeed::setDark(bool dark)
{
    if (m_dark == dark)
        return;
    m_dark = dark;
    emit darkChanged();
    refresh();
}

void CodeTextFeed::setColoured(const QString &coloured)
{
    if (m_coloured == coloured)
        return;
    m_coloured = coloured;
    emit colouredChanged();
    refresh();
}

QTextDocument *CodeTextFeed::document() const
{
    if (!m_target)
        return nullptr;
    auto *quickDocument = m_target->property("textDocument").value<QQuickTextDocument *>();
    return quickDocument ? quickDocument->textDocument() : nullptr;
}

bool CodeTextFeed::writeToDocument()
{
    // Only uncoloured text is written in place: coloured text is set whole once.
    if (!m_streaming || !m_shownPlain || m_shownDark != m_dark)
        return false;
    // Written after some code only: the html of no code leaves the document without the code's
    // paragraph format (its line spacing), and an edit not yet given its html holds no text.
    if (m_shown.isEmpty())
        return false;
    QTextDocument *document = this->document();
    // The document must hold what was last given (a block separator counts as one character,
    // as the newline it stands for).
    if (!document || document->characterCount() - 1 != m_shown.size())
        return false;
    const QString shown = shownText(m_code);
    QTextCursor cursor(document);
    if (!shown.startsWith(m_shown)) {
        // Another block's code (a pooled view given the next block) replaces the text in the
        // same plain paragraph format, without the edit serialising its old text to compare
        // and parsing the new one as html.
        cursor.select(QTextCursor::Document);
        cursor.insertText(shown);
    } else if (shown.size() > m_shown.size()) {
        cursor.movePosition(QTextCursor::End);
        // In the format of the text before it; a new line takes its block's format.
        cursor.insertText(shown.mid(m_shown.size()));
    }
    m_shown = shown;
    return true;
}

void CodeTextFeed::componentComplete()
{
    m_complete = true;
    refresh();
}

void CodeTextFeed::refresh()
{
    if (!m_complete)
        return;
    if (!m_coloured.isEmpty()) {
        m_shown = shownText(m_code);
        m_shownPlain = false;
        if (m_html != m_coloured) {
            m_html = m_coloured;
            emit htmlChanged();
        }
        return;
    }
    if (writeToDocument())
        return;
    m_shown = shownText(m_code);
    // Uncoloured, the edit is given exactly the text it then grows from.
    m_html = MarkdownSupport::codeHtml(m_streaming ? m_shown : m_code, m_language, m_streaming, m_dark);
    m_shownPlain = m_streaming;
    m_shownDark = m_dark;
    emit htmlChanged();
}

} // namespace halvern
