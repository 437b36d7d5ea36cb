#pragma once

#include "chat/markdown/MarkdownBlock.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <array>

namespace halvern {

class MarkdownDocument;

// The drawn blocks of a document stacked top to bottom, each below its top padding, between two
// spaces that stand for the rows not drawn. A view is made per block of the live span from the
// delegate of its kind; a block that leaves the span gives its view back to a pool of that kind,
// and the next block of the kind to enter takes it with its new fields: a reply scrolled or
// streamed through makes a few dozen views once, not one per block each time it comes near.
// Heights are laid out and reported to the document the moment they change, in the frame that
// changed them.
class MarkdownBlockColumn : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("chat/markdown/MarkdownDocument.h")
    Q_PROPERTY(halvern::MarkdownDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    // The views by kind: paragraphs, headings, list items and quotes share the inline one (a
    // MarkdownInlineBlock); the others get the block's fields as properties of the same names.
    Q_PROPERTY(QQmlComponent *inlineDelegate READ inlineDelegate WRITE setInlineDelegate NOTIFY delegatesChanged)
    Q_PROPERTY(QQmlComponent *codeDelegate READ codeDelegate WRITE setCodeDelegate NOTIFY delegatesChanged)
    Q_PROPERTY(QQmlComponent *tableDelegate READ tableDelegate WRITE setTableDelegate NOTIFY delegatesChanged)
    Q_PROPERTY(QQmlComponent *ruleDelegate READ ruleDelegate WRITE setRuleDelegate NOTIFY delegatesChanged)
    // How many views were made, and how many wait in the pools.
    Q_PROPERTY(int madeCount READ madeCount NOTIFY poolChanged)
    Q_PROPERTY(int pooledCount READ pooledCount NOTIFY poolChanged)
public:
    explicit MarkdownBlockColumn(QQuickItem *parent = nullptr);
    ~MarkdownBlockColumn() override;

    MarkdownDocument *document() const { return m_document; }
    void setDocument(MarkdownDocument *document);
    QQmlComponent *inlineDelegate() const { return m_delegates[Inline]; }
    void setInlineDelegate(QQmlComponent *component) { setDelegate(Inline, component); }
    QQmlComponent *codeDelegate() const { return m_delegates[Code]; }
    void setCodeDelegate(QQmlComponent *component) { setDelegate(Code, component); }
    QQmlComponent *tableDelegate() const { return m_delegates[Table]; }
    void setTableDelegate(QQmlComponent *component) { setDelegate(Table, component); }
    QQmlComponent *ruleDelegate() const { return m_delegates[Rule]; }
    void setRuleDelegate(QQmlComponent *component) { setDelegate(Rule, component); }
    int madeCount() const { return m_made; }
    int pooledCount() const;

    // Views kept per kind for reuse; more are let go.
    static constexpr int kPoolLimit = 64;

signals:
    void documentChanged();
    void delegatesChanged();
    void poolChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    enum Group { Inline, Code, Table, Rule, GroupCount };
    struct Entry {
        QQuickItem *item = nullptr;
        Group group = Inline;
    };

    static Group groupOf(MarkdownBlock::Kind kind);
    void setDelegate(Group group, QQmlComponent *component);
    // Lets every view go and makes those of the live span again.
    void rebuild();
    void clear();
    Entry acquire(qsizetype row);
    void release(Entry entry);
    void assign(const Entry &entry, qsizetype row);
    void rowsInserted(int first, int last);
    void rowsRemoved(int first, int last);
    void rowsChanged(int first, int last);
    void itemHeightChanged(QQuickItem *item);
    void relayout();

    QPointer<MarkdownDocument> m_document;
    std::array<QPointer<QQmlComponent>, GroupCount> m_delegates;
    std::array<QList<QQuickItem *>, GroupCount> m_pools;
    // One per live row, in order.
    QList<Entry> m_entries;
    QQuickItem *m_above;
    QQuickItem *m_below;
    int m_made = 0;
    int m_holds = 0;
    bool m_layoutHeld = false;
};

} // namespace halvern
