#pragma once

#include "settings/pages/PersonaEditorModel.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace halvern {

class ModelContext;
class PersonaRecord;

// The persona page: every persona of the data space, oldest first, following the store; the
// editors it opens and the swipe delete.
class PersonaLibraryModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings window")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { PersonaRole = Qt::UserRole + 1, NameRole, SubtitleRole };

    explicit PersonaLibraryModel(std::shared_ptr<ModelContext> context, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    PersonaRecord *personaAt(int row) const;

    // The row's second line: the details, or the prompt when there are none.
    static QString subtitle(const PersonaRecord &persona);

    // Editors owned by the caller (QML).
    Q_INVOKABLE halvern::PersonaEditorModel *makeEditor(int row);
    Q_INVOKABLE halvern::PersonaEditorModel *makeNewEditor();
    // Deletes the persona at once and saves; a failed save brings the row back.
    Q_INVOKABLE void remove(int row);
    // Fetches the personas again; the store's saves and rollbacks call it.
    Q_INVOKABLE void reload();

signals:
    void countChanged();

private slots:
    void onRecordChanged();

private:
    int rowOf(const PersonaRecord *record) const;

    std::shared_ptr<ModelContext> m_context;
    QList<QPointer<PersonaRecord>> m_rows;
};

} // namespace halvern
