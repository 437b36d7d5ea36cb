#pragma once

#include "roleplay/RoleCard.h"
#include "roleplay/library/RoleplayJSONDocument.h"
#include "roleplay/library/RoleplayLibraryFacts.h"

#include <QObject>
#include <QUrl>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace halvern {

class RoleplayCharacterEditor;
class RoleplayStore;

// The character library screen's state: the sorted, searched and sectioned list over the
// store's characters (derived again on every change, nothing cached), the selection, the delete
// confirmation, the export and the error alert. Main thread only.
class RoleplayLibraryView : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_MOC_INCLUDE("roleplay/store/RoleplayStore.h")
    Q_MOC_INCLUDE("roleplay/editor/RoleplayCharacterEditor.h")
    // The store the characters come from; the app's own when none is set.
    Q_PROPERTY(halvern::RoleplayStore *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QString sortOption READ sortOptionRaw WRITE setSortOptionRaw NOTIFY changed)
    Q_PROPERTY(QStringList sortOptions READ sortOptions CONSTANT)
    Q_PROPERTY(QString ownSearchText READ ownSearchText WRITE setOwnSearchText NOTIFY changed)
    // The host's search text: while `usesExternalSearch` it filters and no own field is shown.
    Q_PROPERTY(bool usesExternalSearch READ usesExternalSearch WRITE setUsesExternalSearch NOTIFY changed)
    Q_PROPERTY(QString externalSearch READ externalSearch WRITE setExternalSearch NOTIFY changed)
    // "loading", "loadFailed", "empty" or "list".
    Q_PROPERTY(QString contentState READ contentState NOTIFY changed)
    Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
    Q_PROPERTY(int roleCount READ roleCount NOTIFY changed)
    // [{id, roles: [{id, name, avatar, genderKey, temporary, summary}]}] for the filtered list.
    Q_PROPERTY(QVariantList sections READ sectionRows NOTIFY changed)
    Q_PROPERTY(bool hasNoMatch READ hasNoMatch NOTIFY changed)
    Q_PROPERTY(QString searchText READ searchText NOTIFY changed)
    Q_PROPERTY(QString selectedID READ selectedID WRITE setSelectedID NOTIFY changed)
    Q_PROPERTY(bool showsDetail READ showsDetail NOTIFY changed)
    Q_PROPERTY(bool canExportAll READ canExportAll NOTIFY changed)
    Q_PROPERTY(bool showingImport READ showingImport WRITE setShowingImport NOTIFY changed)
    Q_PROPERTY(bool hasDeleteCandidate READ hasDeleteCandidate NOTIFY changed)
    Q_PROPERTY(QString deleteCandidateName READ deleteCandidateName NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY changed)
    Q_PROPERTY(bool hasExportDocument READ hasExportDocument NOTIFY changed)
    Q_PROPERTY(QString exportFileName READ exportFileName NOTIFY changed)

public:
    explicit RoleplayLibraryView(QObject *parent = nullptr);
    // Made in QML without a store: the app's own, taken once the properties are set.
    void classBegin() override {}
    void componentComplete() override;

    RoleplayStore *store() const;
    void setStore(RoleplayStore *store);

    RoleplayLibraryFacts::SortOption sortOption() const { return m_sortOption; }
    void setSortOption(RoleplayLibraryFacts::SortOption option);
    QString sortOptionRaw() const { return RoleplayLibraryFacts::rawValue(m_sortOption); }
    void setSortOptionRaw(const QString &raw);
    QStringList sortOptions() const { return {QStringLiteral("recentlyUpdated"), QStringLiteral("name")}; }
    QString ownSearchText() const { return m_ownSearchText; }
    void setOwnSearchText(const QString &text);
    bool usesExternalSearch() const { return m_usesExternalSearch; }
    void setUsesExternalSearch(bool uses);
    QString externalSearch() const { return m_externalSearch; }
    void setExternalSearch(const QString &text);
    // The search text as typed: the host's when it has one, else the screen's own.
    QString searchText() const { return m_usesExternalSearch ? m_externalSearch : m_ownSearchText; }

    QString contentState() const;
    QString loadError() const;
    int roleCount() const;
    QList<RoleCard> filteredRoles() const;
    QList<RoleplayLibraryFacts::Section> sections() const { return RoleplayLibraryFacts::sections(filteredRoles()); }
    QVariantList sectionRows() const;
    bool hasNoMatch() const { return filteredRoles().isEmpty(); }

    QString selectedID() const { return m_selectedID; }
    void setSelectedID(const QString &id);
    // The selected character is still in the store (a search that hides it changes nothing).
    bool showsDetail() const;
    bool canExportAll() const;
    bool showingImport() const { return m_showingImport; }
    void setShowingImport(bool showing);

    std::optional<RoleCard> deleteCandidate() const { return m_deleteCandidate; }
    bool hasDeleteCandidate() const { return m_deleteCandidate.has_value(); }
    QString deleteCandidateName() const { return m_deleteCandidate ? m_deleteCandidate->name() : QString(); }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    std::optional<RoleplayJSONDocument> exportDocument() const { return m_exportDocument; }
    bool hasExportDocument() const { return m_exportDocument.has_value(); }
    QString exportFileName() const { return m_exportFileName; }

    // On appearance: loads unless the store has loaded before.
    Q_INVOKABLE void appear();
    // The refresh action and the retry button: a forced load.
    Q_INVOKABLE void reload();
    // The delete confirmation for the character with the id (from a row or the Delete key);
    // nothing when no character of the store has it.
    Q_INVOKABLE void askDelete(const QString &id);
    Q_INVOKABLE void askDeleteSelected() { askDelete(m_selectedID); }
    Q_INVOKABLE void cancelDelete();
    // Closes the confirmation first, then deletes; a second delete may start meanwhile.
    Q_INVOKABLE void confirmDelete();
    QCoro::Task<> deleteRole(RoleCard role);
    Q_INVOKABLE void dismissError();
    Q_INVOKABLE void startStory(const QString &id);
    Q_INVOKABLE void edit(const QString &id);
    Q_INVOKABLE void add() { emit addRequested(); }
    Q_INVOKABLE void importRoles() { setShowingImport(true); }
    // The editor the add and edit sheets show, over this screen's store; "" for a new character.
    Q_INVOKABLE halvern::RoleplayCharacterEditor *makeEditor(const QString &roleID);

    // Export: every character that is not built in under the dated name, or one character.
    Q_INVOKABLE void exportAll();
    Q_INVOKABLE void exportOne(const QString &id);
    void prepareExport(const QList<RoleCard> &roles, const QString &baseName);
    // The file exporter's answer: writes the document to the chosen file (a failure goes to
    // the alert); an empty path is a dismissal. Either way the export ends.
    Q_INVOKABLE void finishExport(const QString &path);
    // Where the save dialog opens: the documents folder, made when a fresh home lacks it, else
    // the home folder; and the proposed file in it.
    Q_INVOKABLE QUrl exportFolder() const;
    Q_INVOKABLE QUrl exportFileURL() const;

signals:
    void storeChanged();
    void changed();
    void startStoryRequested(const QString &roleID);
    // The character editor is to open, for a new character or the one with the id.
    void addRequested();
    void editRequested(const QString &roleID);

private:
    void attach();
    void onRolesChanged();
    void setErrorMessage(const std::optional<QString> &message);

    QPointer<RoleplayStore> m_store;
    RoleplayLibraryFacts::SortOption m_sortOption = RoleplayLibraryFacts::SortOption::recentlyUpdated;
    QString m_ownSearchText;
    bool m_usesExternalSearch = false;
    QString m_externalSearch;
    QString m_selectedID;
    QStringList m_roleIDs;
    bool m_showingImport = false;
    std::optional<RoleCard> m_deleteCandidate;
    std::optional<QString> m_errorMessage;
    std::optional<RoleplayJSONDocument> m_exportDocument;
    QString m_exportFileName;
    QList<QMetaObject::Connection> m_storeConnections;
};

} // namespace halvern
