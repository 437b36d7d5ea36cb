#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace halvern {

class MessageRecord;

// The undo button under a reply: counts the reply's journal entries off the main thread (again
// whenever the reply's text changes), asks for confirmation, undoes and reports files that were
// left alone. Hidden while the count is below one.
class UndoFileChangesModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *message READ message WRITE setMessage NOTIFY messageChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString label READ label NOTIFY countChanged)
    Q_PROPERTY(QString confirmationMessage READ confirmationMessage NOTIFY countChanged)
    Q_PROPERTY(bool confirming READ confirming WRITE setConfirming NOTIFY confirmingChanged)
    // The failure alert shows while this is not empty; closing it clears it.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool showingError READ showingError WRITE setShowingError NOTIFY errorMessageChanged)
    // True while a count is on its way; tests wait on it.
    Q_PROPERTY(bool counting READ counting NOTIFY countingChanged)

public:
    explicit UndoFileChangesModel(QObject *parent = nullptr);

    QObject *message() const;
    void setMessage(QObject *message);
    int count() const { return m_count; }
    QString label() const;
    QString confirmationMessage() const;
    bool confirming() const { return m_confirming; }
    void setConfirming(bool confirming);
    QString errorMessage() const { return m_errorMessage.value_or(QString()); }
    bool showingError() const { return m_errorMessage.has_value(); }
    void setShowingError(bool showing);
    bool counting() const { return m_counting; }
    // How many counts were started (for tests).
    int countsRun() const { return m_countsRun; }

    // Counts the reply's journal entries in the background and stores the newest answer.
    Q_INVOKABLE void refreshCount();
    // The confirmed action: undoes every journalled file of the reply, then counts again.
    Q_INVOKABLE void undo();

signals:
    void messageChanged();
    void countChanged();
    void confirmingChanged();
    void errorMessageChanged();
    void countingChanged();

private:
    void setCount(int count);
    void startCount();

    QPointer<MessageRecord> m_record;
    int m_count = 0;
    bool m_confirming = false;
    std::optional<QString> m_errorMessage;
    bool m_counting = false;
    // The running count was asked for before the message (or its text) changed: its result is
    // dropped and, while there is a message, it is counted again.
    bool m_countStale = false;
    int m_countsRun = 0;
};

} // namespace halvern
