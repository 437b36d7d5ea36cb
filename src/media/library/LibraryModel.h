#pragma once

#include "model/records/GeneratedMediaRecord.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace halvern {

class ModelContext;

// The library screen's state: every generated-media record of the current space, newest first,
// filtered by kind, with select mode, the delete rules and saving to the Pictures or Videos
// folder. The rows follow the store row by row (inserts and removals, not resets); a tile
// follows its own record for progress. Main thread only.
class LibraryModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasMedia READ hasMedia NOTIFY mediaChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // "" for every kind, "image" or "video".
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(bool isSelecting READ isSelecting NOTIFY selectionChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedCountText READ selectedCountText NOTIFY selectionChanged)
    Q_PROPERTY(QString batchDeleteMessage READ batchDeleteMessage NOTIFY selectionChanged)
    Q_PROPERTY(QObject *selectedItem READ selectedItem NOTIFY selectedItemChanged)
    Q_PROPERTY(QObject *deleteCandidate READ deleteCandidate NOTIFY deleteCandidateChanged)
    Q_PROPERTY(bool showingBatchDelete READ showingBatchDelete WRITE setShowingBatchDelete NOTIFY showingBatchDeleteChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY savingChanged)
    // The save alert's text, or undefined while no alert shows.
    Q_PROPERTY(QVariant saveMessage READ saveMessageValue NOTIFY saveMessageChanged)

public:
    enum Role { RecordRole = Qt::UserRole + 1, RecordIDRole, PromptRole, StatusRole, StatusTextRole, IsMarkedRole, CanSaveRole };

    // The current data space's store.
    explicit LibraryModel(QObject *parent = nullptr);
    LibraryModel(std::shared_ptr<ModelContext> context, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Every record, newest first, and the ones the filter keeps.
    const QList<GeneratedMediaRecord *> &media() const { return m_media; }
    QList<GeneratedMediaRecord *> filteredMedia() const;
    static bool keeps(const GeneratedMediaRecord &record, const std::optional<MediaKind> &filter);

    bool hasMedia() const { return !m_media.isEmpty(); }
    int count() const { return int(m_rows.size()); }
    QString filter() const;
    void setFilter(const QString &raw);
    std::optional<MediaKind> filterKind() const { return m_filter; }
    void setFilterKind(const std::optional<MediaKind> &kind);
    bool isSelecting() const { return m_isSelecting; }
    const QSet<QUuid> &selectedMediaIDs() const { return m_selectedMediaIDs; }
    int selectedCount() const { return int(m_selectedMediaIDs.size()); }
    QString selectedCountText() const;
    QString batchDeleteMessage() const;
    QObject *selectedItem() const { return m_selectedItem; }
    QObject *deleteCandidate() const { return m_deleteCandidate; }
    bool showingBatchDelete() const { return m_showingBatchDelete; }
    void setShowingBatchDelete(bool showing);
    bool isSaving() const { return m_savingMediaID.has_value(); }
    std::optional<QUuid> savingMediaID() const { return m_savingMediaID; }
    std::optional<QString> saveMessage() const { return m_saveMessage; }
    GeneratedMediaRecord *recordAt(int row) const;

    Q_INVOKABLE void toggleSelecting();
    Q_INVOKABLE void handleTap(int row);
    void toggleSelection(const QUuid &id);
    Q_INVOKABLE void clearSelectedItem();
    // The single delete's confirmation for this row.
    Q_INVOKABLE void requestDelete(int row);
    Q_INVOKABLE void cancelDelete();
    // Deletes the records, saves once and only after a successful save deletes their files:
    // a failed save rolls the records back and they still find their files.
    Q_INVOKABLE void deleteConfirmed();
    Q_INVOKABLE void deleteSelected();
    Q_INVOKABLE bool canSave(int row) const;
    Q_INVOKABLE void saveToPhotos(int row);
    Q_INVOKABLE void dismissSaveMessage();
    // The empty library's create button: the main window shows the image studio.
    Q_INVOKABLE void createImage();
    Q_INVOKABLE int rowOf(const QString &recordID) const;

    static QString statusRaw(GeneratedMediaRecord::GenerationStatus status);
    static QString statusText(const GeneratedMediaRecord &record);

signals:
    void mediaChanged();
    void countChanged();
    void filterChanged();
    void selectionChanged();
    void selectedItemChanged();
    void deleteCandidateChanged();
    void showingBatchDeleteChanged();
    void savingChanged();
    void saveMessageChanged();

private:
    void reload();
    void applyRows(const QList<GeneratedMediaRecord *> &rows);
    void watch(GeneratedMediaRecord *record);
    void onRecordChanged();
    void rowChanged(const QUuid &id, const QList<int> &roles);
    void setSaveMessage(const std::optional<QString> &message);
    void setSavingMediaID(const std::optional<QUuid> &id);
    void markRowsOfSaveChanged();
    QVariant saveMessageValue() const;

    std::shared_ptr<ModelContext> m_context;
    QList<GeneratedMediaRecord *> m_media;
    QList<GeneratedMediaRecord *> m_rows;
    QSet<GeneratedMediaRecord *> m_watched;
    std::optional<MediaKind> m_filter;
    bool m_isSelecting = false;
    QSet<QUuid> m_selectedMediaIDs;
    QPointer<GeneratedMediaRecord> m_selectedItem;
    QPointer<GeneratedMediaRecord> m_deleteCandidate;
    bool m_showingBatchDelete = false;
    std::optional<QUuid> m_savingMediaID;
    std::optional<QString> m_saveMessage;
};

} // namespace halvern
