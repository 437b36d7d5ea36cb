#include "UndoFileChangesModel.h"

#include "UndoFileChanges.h"
#include "platform/async/WorkerPool.h"

#include "model/records/MessageRecord.h"
#include "platform/i18n/Localization.h"

#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent>

namespace halvern {

UndoFileChangesModel::UndoFileChangesModel(QObject *parent) : QObject(parent)
{
    connect(&LanguageObserver::shared(), &LanguageObserver::languageChanged, this, &UndoFileChangesModel::countChanged);
}

QObject *UndoFileChangesModel::message() const
{
    return m_record.data();
}

void UndoFileChangesModel::setMessage(QObject *message)
{
    auto *record = qobject_cast<MessageRecord *>(message);
    if (record == m_record)
        return;
    if (m_record)
        disconnect(m_record, nullptr, this, nullptr);
    m_record = record;
    // Counted again whenever the reply's text changes, as when the undo note is added.
    if (m_record)
        connect(m_record, &MessageRecord::contentChanged, this, &UndoFileChangesModel::refreshCount);
    emit messageChanged();
    refreshCount();
}

QString UndoFileChangesModel::label() const
{
    return localizedFormat(QStringLiteral("workspace.undo"), {qint64(m_count)});
}

QString UndoFileChangesModel::confirmationMessage() const
{
    return localizedFormat(QStringLiteral("workspace.undo.message"), {qint64(m_count)});
}

void UndoFileChangesModel::setConfirming(bool confirming)
{
    if (confirming == m_confirming)
        return;
    m_confirming = confirming;
    emit confirmingChanged();
}

void UndoFileChangesModel::setShowingError(bool showing)
{
    // Only closing goes through here; the text comes from an undo.
    if (showing || !m_errorMessage)
        return;
    m_errorMessage.reset();
    emit errorMessageChanged();
}

void UndoFileChangesModel::setCount(int count)
{
    if (count == m_count)
        return;
    m_count = count;
    emit countChanged();
}

void UndoFileChangesModel::refreshCount()
{
    // A count running now no longer tells the message's changes.
    m_countStale = m_counting;
    if (!m_record) {
        setCount(0);
        return;
    }
    // One count at a time: a streamed reply changes many times a second, and every change
    // meanwhile is answered by one more count after the running one.
    if (!m_counting)
        startCount();
}

void UndoFileChangesModel::startCount()
{
    const QUuid id = m_record->id();
    m_countStale = false;
    ++m_countsRun;
    auto *watcher = new QFutureWatcher<int>(this);
    connect(watcher, &QFutureWatcher<int>::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (!m_countStale) {
            setCount(watcher->result());
        } else if (m_record) {
            startCount();
            return;
        }
        m_counting = false;
        emit countingChanged();
    });
    if (!m_counting) {
        m_counting = true;
        emit countingChanged();
    }
    watcher->setFuture(QtConcurrent::run(&workerPool(), [id] { return journalEntryCount(id); }));
}

void UndoFileChangesModel::undo()
{
    setConfirming(false);
    if (!m_record)
        return;
    ModelContext *context = m_record->modelContext();
    if (!context)
        return;
    const UndoOutcome outcome = performUndo(std::nullopt, *context, *m_record);
    const QString alert = outcome.alertText();
    if (!alert.isEmpty()) {
        m_errorMessage = alert;
        emit errorMessageChanged();
    }
    // Files left alone keep their entries: the button stays with the smaller count.
    QTimer::singleShot(0, this, &UndoFileChangesModel::refreshCount);
}

} // namespace halvern
