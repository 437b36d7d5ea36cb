#pragma once

#include "roleplay/JSONValue.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace halvern {

class RoleplayStore;
class RoleplayStory;

// The memory sheet of a story: its running summary and long-term memories, each change stored
// by patching one key of the story's record, and a fresh summary written by the story's model.
// QML lays it out. Main thread.
class RoleplayMemoryView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the story screen")
    Q_PROPERTY(QString summary READ summary WRITE setSummary NOTIFY changed)
    Q_PROPERTY(QStringList memories READ memories NOTIFY changed)
    Q_PROPERTY(QString newMemory READ newMemory WRITE setNewMemory NOTIFY changed)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY changed)
    Q_PROPERTY(bool isSummarizing READ isSummarizing NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool hasUnsavedSummary READ hasUnsavedSummary NOTIFY changed)
    Q_PROPERTY(bool controlsLocked READ controlsLocked NOTIFY changed)
    Q_PROPERTY(bool isStoryBusy READ isStoryBusy NOTIFY changed)
    Q_PROPERTY(bool hasSession READ hasSession NOTIFY changed)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)

public:
    RoleplayMemoryView(RoleplayStory &story, RoleplayStore &store, QObject *parent = nullptr);

    QString summary() const { return m_summary; }
    void setSummary(const QString &summary);
    QString savedSummary() const { return m_savedSummary; }
    QStringList memories() const { return m_memories; }
    QString newMemory() const { return m_newMemory; }
    void setNewMemory(const QString &text);
    bool isSaving() const { return m_isSaving; }
    bool isSummarizing() const { return m_isSummarizing; }
    QString errorText() const { return m_errorText.value_or(QString()); }
    std::optional<QString> error() const { return m_errorText; }
    bool hasUnsavedSummary() const;
    bool isStoryBusy() const;
    bool hasSession() const;
    // Saving, summarizing, a busy story or no record: nothing that writes may start.
    bool controlsLocked() const;
    bool canAdd() const { return !controlsLocked() && !m_newMemory.trimmed().isEmpty(); }
    bool canSave() const { return !m_isSummarizing && !isStoryBusy() && hasSession(); }

    QCoro::Task<bool> saveSummary();
    Q_INVOKABLE void runSaveSummary();
    QCoro::Task<> addMemory();
    Q_INVOKABLE void runAddMemory();
    QCoro::Task<> removeMemories(QList<int> positions);
    Q_INVOKABLE void runRemoveMemory(int position);
    QCoro::Task<> summarizeStory();
    Q_INVOKABLE void runSummarize();
    // Saves a typed memory, then an unsaved summary, and closes when both went through.
    QCoro::Task<> saveAndClose();
    Q_INVOKABLE void runSaveAndClose();
    Q_INVOKABLE void clearError();

signals:
    void changed();
    void closeRequested();

private:
    // One update of the story's record; the failure's text, also shown in the alert.
    QCoro::Task<std::optional<QString>> sendUpdate(JSONObject fields);
    QCoro::Task<bool> saveMemories(QStringList previous);
    bool writesBlocked() const;
    void onStoryChanged();
    QString storedSummary() const;
    QStringList storedMemories() const;

    QPointer<RoleplayStory> m_story;
    RoleplayStore &m_store;
    QString m_summary;
    QString m_savedSummary;
    QStringList m_memories;
    QString m_newMemory;
    bool m_isSaving = false;
    bool m_isSummarizing = false;
    std::optional<QString> m_errorText;
    QString m_lastStoredSummary;
    QStringList m_lastStoredMemories;
};

} // namespace halvern
