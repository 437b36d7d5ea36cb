#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QtQml/qqmlregistration.h>



namespace halvern {

class DiffLineHighlighter;

// Colours the lines of a unified diff shown as one plain, selectable text: each line by its
// leading characters, with file headers recognised only before the first hunk.
class DiffHighlighter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY changed)
    Q_PROPERTY(QColor primaryColor READ primaryColor WRITE setPrimaryColor NOTIFY changed)
    Q_PROPERTY(QColor secondaryColor READ secondaryColor WRITE setSecondaryColor NOTIFY changed)
    Q_PROPERTY(QColor addedColor READ addedColor WRITE setAddedColor NOTIFY changed)
    Q_PROPERTY(QColor removedColor READ removedColor WRITE setRemovedColor NOTIFY changed)

public:
    explicit DiffHighlighter(QObject *parent = nullptr);
    ~DiffHighlighter() override;

    QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);
    QColor primaryColor() const { return m_primary; }
    void setPrimaryColor(const QColor &color);
    QColor secondaryColor() const { return m_secondary; }
    void setSecondaryColor(const QColor &color);
    QColor addedColor() const { return m_added; }
    void setAddedColor(const QColor &color);
    QColor removedColor() const { return m_removed; }
    void setRemovedColor(const QColor &color);

    QColor colorFor(int style) const;

signals:
    void changed();

private:
    void rehighlight();

    QPointer<QQuickTextDocument> m_document;
    // Owned by the document, which may go first.
    QPointer<DiffLineHighlighter> m_highlighter;
    QColor m_primary;
    QColor m_secondary;
    QColor m_added;
    QColor m_removed;
};

} // namespace halvern
