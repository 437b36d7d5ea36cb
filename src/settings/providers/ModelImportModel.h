#pragma once

#include "model/values/ModelOption.h"
#include "model/values/StoredEnums.h"

#include <QAbstractListModel>
#include <QSet>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// The import sheet's state: the models a provider returned, filtered by a search, with the ids
// the user ticks. The ticked set survives the search, so "all" and "none" act on what is shown
// while the import takes every ticked model.
class ModelImportModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the provider editor")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(int shownCount READ shownCount NOTIFY shownChanged)
    Q_PROPERTY(int tickedCount READ tickedCount NOTIFY tickedChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(QString importButtonText READ importButtonText NOTIFY tickedChanged)

public:
    enum Role { ModelIDRole = Qt::UserRole + 1, NameRole, VisionRole, ReasoningRole, TickedRole };

    ModelImportModel(QString providerName, ProviderCategory category, QList<ModelOption> models,
                     QSet<QString> tickedIDs, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString title() const;
    QString subtitle() const;
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    int shownCount() const { return int(m_shown.size()); }
    int tickedCount() const { return int(m_ticked.size()); }
    QString statusText() const;
    QString importButtonText() const;

    const QSet<QString> &tickedIDs() const { return m_ticked; }
    // Every ticked model, hidden ones included, in the order the provider returned them.
    QList<ModelOption> tickedModels() const;

    Q_INVOKABLE void setTicked(int row, bool ticked);
    // Ticks or unticks the models currently shown, leaving the hidden ones as they are.
    Q_INVOKABLE void tickShown();
    Q_INVOKABLE void untickShown();
    // Hands the ticked models to the editor; nothing happens while none is ticked.
    Q_INVOKABLE void importTicked();

signals:
    void searchTextChanged();
    void shownChanged();
    void tickedChanged();
    void statusTextChanged();
    void imported(const QList<halvern::ModelOption> &models);

private:
    void refilter();

    QString m_providerName;
    ProviderCategory m_category;
    QList<ModelOption> m_models;
    QSet<QString> m_ticked;
    QString m_searchText;
    QList<int> m_shown; // indexes into m_models
};

} // namespace halvern
