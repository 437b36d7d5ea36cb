#pragma once

#include "model/values/StoredEnums.h"
#include "settings/providers/ProviderEditorModel.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace halvern {

class ModelContext;
class ProviderRecord;

// The providers pane: the providers of one category, oldest first, following the store; each
// row's key status, on switch and delete; the editors it opens.
class ProviderListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the app shell")
    Q_PROPERTY(QString category READ category CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY textsChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY textsChanged)
    Q_PROPERTY(QString emptySymbol READ emptySymbol CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString deleteCandidateName READ deleteCandidateName NOTIFY deleteCandidateChanged)
    Q_PROPERTY(bool hasDeleteCandidate READ hasDeleteCandidate NOTIFY deleteCandidateChanged)

public:
    enum Role {
        ProviderRole = Qt::UserRole + 1,
        NameRole,
        SummaryRole,
        HasKeyRole,
        IsEnabledRole,
        CanDeleteRole,
        EnableLabelRole,
        IconURLRole,
        LogoRole,
    };

    ProviderListModel(std::shared_ptr<ModelContext> context, ProviderCategory category, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString category() const { return rawValue(m_category); }
    QString title() const;
    QString emptyTitle() const;
    QString emptySymbol() const;
    int count() const { return int(m_rows.size()); }
    QString deleteCandidateName() const;
    bool hasDeleteCandidate() const { return !m_deleteCandidate.isNull(); }
    ProviderRecord *providerAt(int row) const;

    // The names of the provider's models as the display language writes a list.
    static QString modelSummary(const ProviderRecord &provider);

    // Switches a provider on or off and saves.
    Q_INVOKABLE void setEnabled(int row, bool enabled);
    Q_INVOKABLE void requestDelete(int row);
    Q_INVOKABLE void cancelDelete();
    // Deletes the candidate: the record is removed and saved first; its key goes only after that
    // save succeeded. Returns whether the provider is gone.
    Q_INVOKABLE bool confirmDelete();
    // Reads every row's key status again (after an editor sheet closed).
    Q_INVOKABLE void refreshKeys();
    // An editor for the provider of `row`, or for a new provider of the list's category; owned by
    // the caller (QML).
    Q_INVOKABLE halvern::ProviderEditorModel *makeEditor(int row);
    Q_INVOKABLE halvern::ProviderEditorModel *makeNewEditor();
    // Fetches the providers again; the store's saves and rollbacks call it.
    Q_INVOKABLE void reload();

signals:
    void textsChanged();
    void countChanged();
    void deleteCandidateChanged();

private slots:
    void onRecordChanged();

private:
    struct Row {
        QPointer<ProviderRecord> record;
        bool hasKey = false;
    };
    void watch(ProviderRecord *record);
    void recordChanged(ProviderRecord *record);
    int rowOf(const ProviderRecord *record) const;
    static bool readHasKey(const ProviderRecord &record);

    std::shared_ptr<ModelContext> m_context;
    ProviderCategory m_category;
    QList<Row> m_rows;
    QPointer<ProviderRecord> m_deleteCandidate;
};

} // namespace halvern
