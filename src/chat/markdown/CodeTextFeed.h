#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QTextDocument;

namespace halvern {

// Feeds a code block's text to the text edit that shows it. While the block streams its code
// only grows: the new end is appended to the edit's document, so an update lays out and draws
// the lines that came, not the whole block again (given whole, a block of thousands of lines
// was parsed and laid out again at every update); a view given another streaming block has its
// text replaced the same way. Otherwise, and once the reply stops and the code is coloured,
// `html` holds the whole block for the edit to take.
class CodeTextFeed : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The text edit (its textDocument is written to).
    Q_PROPERTY(QObject *target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(bool streaming READ streaming WRITE setStreaming NOTIFY streamingChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    // The code's html coloured elsewhere (a piece of a longer block, coloured as part of it):
    // when given, it is what the edit shows.
    Q_PROPERTY(QString coloured READ coloured WRITE setColoured NOTIFY colouredChanged)
    Q_PROPERTY(QString html READ html NOTIFY htmlChanged)
public:
    explicit CodeTextFeed(QObject *parent = nullptr);

    QObject *target() const { return m_target; }
    void setTarget(QObject *target);
    QString code() const { return m_code; }
    void setCode(const QString &code);
    QString language() const { return m_language; }
    void setLanguage(const QString &language);
    bool streaming() const { return m_streaming; }
    void setStreaming(bool streaming);
    bool dark() const { return m_dark; }
    void setDark(bool dark);
    QString coloured() const { return m_coloured; }
    void setColoured(const QString &coloured);
    QString html() const { return m_html; }

    void classBegin() override { m_complete = false; }
    // The block is built once, when QML has set all it declares.
    void componentComplete() override;

signals:
    void targetChanged();
    void codeChanged();
    void languageChanged();
    void streamingChanged();
    void darkChanged();
    void colouredChanged();
    void htmlChanged();

private:
    void refresh();
    // Writes uncoloured code into the document the edit already holds it in: its new end, or
    // another block's code in its place. False when the edit must be given html whole.
    bool writeToDocument();
    QTextDocument *document() const;

    QPointer<QObject> m_target;
    QString m_code;
    QString m_language;
    bool m_streaming = false;
    bool m_dark = false;
    QString m_coloured;
    QString m_html;
    // What the document holds as text, and whether it came from an uncoloured (streaming) html.
    QString m_shown;
    bool m_shownPlain = false;
    bool m_shownDark = false;
    bool m_complete = true; // made outside QML: each change applies at once
};

} // namespace halvern
