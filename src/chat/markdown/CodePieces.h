#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "chat/markdown/SyntaxHighlighter.h"

#include <memory>

namespace halvern {

// A code block's shown text cut into pieces of kLinesPerPiece lines, one text edit each. A text
// edit lays out and shapes its whole text again whenever it changes, so one edit for a block
// that streams thousands of lines cost every line already shown at every update; cut, only the
// last piece changes while the block grows and the finished ones are never written again. The
// pieces are the shown text joined by newlines, so an offset into the block (a selection) is a
// piece and an offset into it.
class CodePieces : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(bool streaming READ streaming WRITE setStreaming NOTIFY streamingChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The length of the shown text (the code without a last newline).
    Q_PROPERTY(int length READ length NOTIFY codeChanged)
    // Whether pieces without their colours show plain text: while the block streams, and after
    // it stops until its colouring steps reach them.
    Q_PROPERTY(bool plain READ plain NOTIFY plainChanged)
public:
    static constexpr int kLinesPerPiece = 50;

    enum Role {
        CodeRole = Qt::UserRole + 1, // the piece's text, without the newline that ends it
        HtmlRole, // its coloured html once the block stopped streaming; empty while it streams
        StartRole, // where it starts in the shown text
        LastRole, // whether it is the block's last piece
    };

    explicit CodePieces(QObject *parent = nullptr);

    QString code() const { return m_code; }
    void setCode(const QString &code);
    QString language() const { return m_language; }
    void setLanguage(const QString &language);
    bool streaming() const { return m_streaming; }
    void setStreaming(bool streaming);
    bool dark() const { return m_dark; }
    void setDark(bool dark);
    int count() const { return int(m_pieces.size()); }
    int length() const { return int(shownLength()); }
    bool plain() const { return m_plain; }

    // Colours the next `count` pieces of a colouring asked for; true once none is left.
    bool colourSome(int count);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Where piece `row` starts in the shown text, and its length.
    Q_INVOKABLE int pieceStart(int row) const;
    Q_INVOKABLE int pieceLength(int row) const;
    // The piece that holds offset `at` of the shown text (a joining newline belongs to the
    // piece it ends).
    Q_INVOKABLE int pieceAt(int at) const;
    // The shown text from `from` to `to`, clamped to it.
    Q_INVOKABLE QString textBetween(int from, int to) const;

signals:
    void codeChanged();
    void languageChanged();
    void streamingChanged();
    void darkChanged();
    void countChanged();
    void plainChanged();

private:
    struct Piece {
        qsizetype start = 0;
        qsizetype length = 0;
        QString html;
    };

    // The pieces of the shown text from piece `from` on, cut again; rows before it stay.
    void cutFrom(qsizetype from);
    // Each piece's coloured html at once, or none while streaming.
    void colour();
    // Starts a colouring from the first piece.
    void startColouring();
    // The next piece's html, read from the tokens where the last one ended.
    QString colouredHtml(const Piece &piece);
    void updatePlain();

    // The shown text is the code without a last newline: a view of it, not a copy at every update.
    QStringView shown() const;
    qsizetype shownLength() const { return shown().size(); }

    QString m_code;
    QString m_language;
    bool m_streaming = false;
    bool m_dark = false;
    QList<Piece> m_pieces;
    bool m_plain = true;
    // A colouring under way: the pieces before m_colouredTo have their colours, and the tokens
    // are read up to the one at m_tokenIndex, which starts at m_tokenStart of the code.
    bool m_colourPending = false;
    bool m_tokensRead = false;
    std::shared_ptr<const QList<SyntaxHighlighter::Token>> m_tokens;
    qsizetype m_colouredTo = 0;
    qsizetype m_tokenIndex = 0;
    qsizetype m_tokenStart = 0;
};

} // namespace halvern
