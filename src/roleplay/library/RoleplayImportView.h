#pragma once

#include "roleplay/cards/RoleplayCardImport.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace halvern {

class RoleplayStore;

// The card import sheet: characters found in picked files or pasted text, ticked to import,
// with the names they will be saved under, and the run that saves the ticked ones one after
// another. All state starts empty with each sheet. Main thread; file reading, parsing and
// picture work run off it.
class RoleplayImportView : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_MOC_INCLUDE("roleplay/store/RoleplayStore.h")
    Q_PROPERTY(halvern::RoleplayStore *store READ store WRITE setStore NOTIFY changed)
    // [{id, name, formatKey, summary, avatar, selected, renamedText, warnings}] in list order.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(int candidateCount READ candidateCount NOTIFY changed)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)
    Q_PROPERTY(bool allSelected READ allSelected NOTIFY changed)
    Q_PROPERTY(QString pasteText READ pasteText WRITE setPasteText NOTIFY changed)
    Q_PROPERTY(bool canParse READ canParse NOTIFY changed)
    Q_PROPERTY(bool isParsingText READ isParsingText NOTIFY changed)
    Q_PROPERTY(bool isReadingFiles READ isReadingFiles NOTIFY changed)
    Q_PROPERTY(bool isImporting READ isImporting NOTIFY changed)
    Q_PROPERTY(int progress READ progress NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY changed)
    Q_PROPERTY(QStringList failures READ failures NOTIFY changed)

public:
    explicit RoleplayImportView(QObject *parent = nullptr);
    // Made in QML without a store: the app's own, taken once the properties are set.
    void classBegin() override {}
    void componentComplete() override;

    RoleplayStore *store() const;
    void setStore(RoleplayStore *store);

    const QList<RoleplayCardImport::Candidate> &candidates() const { return m_candidates; }
    const QSet<QUuid> &selected() const { return m_selected; }
    QVariantList rows() const;
    int candidateCount() const { return int(m_candidates.size()); }
    int selectedCount() const { return int(m_selected.size()); }
    bool allSelected() const { return m_selected.size() == m_candidates.size(); }
    QString pasteText() const { return m_pasteText; }
    void setPasteText(const QString &text);
    bool canParse() const { return !m_isParsingText && !m_pasteText.trimmed().isEmpty(); }
    // The pasted text is being parsed in the background.
    bool isParsingText() const { return m_isParsingText; }
    bool isReadingFiles() const { return m_readingFiles > 0; }
    bool isImporting() const { return m_isImporting; }
    int progress() const { return m_progress; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    QStringList failures() const { return m_failures; }

    // The name each ticked candidate will be saved under, after every library character's name
    // and the names of the ticked candidates before it.
    QHash<QUuid, QString> resolvedNames() const;

    // On appearance: loads the library unless it has loaded, so names resolve against it.
    Q_INVOKABLE void appear();
    // The picked files, read and parsed in pick order; one alert for every failed file.
    Q_INVOKABLE void handleFileImport(const QList<QUrl> &files);
    QCoro::Task<> importFiles(QStringList paths);
    // Parses the pasted text off the main thread (a large paste takes seconds); returns at once.
    // The text leaves the editor once its characters are in the list; a text that fails stays.
    Q_INVOKABLE void parsePastedText();
    QCoro::Task<> parseText(QString text);
    void addCandidates(QList<RoleplayCardImport::Candidate> candidates);
    Q_INVOKABLE void toggle(const QString &id);
    Q_INVOKABLE void toggleAll();
    // Saves the ticked candidates one at a time in list order; returns at once.
    Q_INVOKABLE void importSelected();
    QCoro::Task<> runImport(QList<RoleplayCardImport::Candidate> chosen, QHash<QUuid, QString> names);
    Q_INVOKABLE void dismissError();

signals:
    void changed();
    // A run ended without failures: the sheet closes.
    void closeRequested();

private:
    QCoro::Task<> importOne(RoleplayCardImport::Candidate candidate, QHash<QUuid, QString> names,
                            QSet<QUuid> *imported);
    void setErrorMessage(const std::optional<QString> &message);

    QPointer<RoleplayStore> m_store;
    QList<RoleplayCardImport::Candidate> m_candidates;
    // The 40-point preview of each PNG candidate's picture, as a data URL.
    QHash<QUuid, QString> m_previews;
    QSet<QUuid> m_selected;
    QString m_pasteText;
    int m_readingFiles = 0;
    bool m_isParsingText = false;
    bool m_isImporting = false;
    int m_progress = 0;
    std::optional<QString> m_errorMessage;
    QStringList m_failures;
    QMetaObject::Connection m_rolesConnection;
};

} // namespace halvern
