/*
 * Colours a text document line by line, choosing by the line's style and by whether a hunk has
 * begun. DiffHighlighter holds the colours and creates one syntax highlighter per document, which
 * reads them back through colorFor; a colour setter stores its value and runs the whole document
 * again.
 */
#include "DiffHighlighter.h"

#include "bubble/ToolPresentation.h"

#include <QQuickTextDocument>
#include <QSyntaxHighlighter>

namespace halvern {

// Carries "inside a hunk" from line to line in the block state.
class DiffLineHighlighter : public QSyntaxHighlighter {
public:
    DiffLineHighlighter(const DiffHighlighter &owner, QTextDocument *document)
        : QSyntaxHighlighter(document), m_owner(owner)
    {
    }

protected:
    void highlightBlock(const QString &text) override
    {
        // The first line starting with @@ and all lines after it count as inside a hunk. For "---
        // a", "@@ -1 +1 @@", "--- b" the states are 0, 1, 1, so the last line is styled as hunk
        // content.
        const bool inHunk = previousBlockState() == 1 || text.startsWith(QLatin1String("@@"));
        setCurrentBlockState(inHunk ? 1 : 0);
        const QColor color = m_owner.colorFor(int(diffLineStyle(text, inHunk)));
        // A colour that was never set is invalid; the line then keeps the document's own text
        // colour.
        if (color.isValid() && !text.isEmpty())
            setFormat(0, int(text.size()), color);
    }

private:
    const DiffHighlighter &m_owner;
};

DiffHighlighter::DiffHighlighter(QObject *parent) : QObject(parent) {}

DiffHighlighter::~DiffHighlighter()
{
    // The highlighter points here: it goes first, unless its document already took it.
    delete m_highlighter.data();
}

void DiffHighlighter::setDocument(QQuickTextDocument *document)
{
    if (document == m_document)
        return;
    delete m_highlighter.data();
    m_document = document;
    if (m_document)
        m_highlighter = new DiffLineHighlighter(*this, m_document->textDocument());
    emit changed();
}

QColor DiffHighlighter::colorFor(int style) const
{
    switch (DiffLineStyle(style)) {
    case DiffLineStyle::secondary: return m_secondary;
    case DiffLineStyle::added: return m_added;
    case DiffLineStyle::removed: return m_removed;
    case DiffLineStyle::primary: break;
    }
    return m_primary;
}

void DiffHighlighter::rehighlight()
{
    if (m_highlighter)
        m_highlighter->rehighlight();
    emit changed();
}

void DiffHighlighter::setPrimaryColor(const QColor &color)
{
    m_primary = color;
    rehighlight();
}

void DiffHighlighter::setSecondaryColor(const QColor &color)
{
    m_secondary = color;
    rehighlight();
}

void DiffHighlighter::setAddedColor(const QColor &color)
{
    m_added = color;
    rehighlight();
}

void DiffHighlighter::setRemovedColor(const QColor &color)
{
    m_removed = color;
    rehighlight();
}

} // namespace halvern
