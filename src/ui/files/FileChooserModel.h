#pragma once

#include "ui/files/FolderListing.h"

#include <QAbstractListModel>
#include <QQmlParserStatus>
#include <QList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// The application's own file chooser, for desktops that offer none: a folder's rows with a
// selection (several files with Ctrl and Shift where the mode allows), a path typed in full,
// and the files chosen. Folders are listed off the main thread; the rows change when a listing
// arrives. What looks selected is exactly what Open takes.
class FileChooserModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QUrl folder READ folder WRITE setFolder NOTIFY folderChanged)
    Q_PROPERTY(QString folderPath READ folderPath NOTIFY folderChanged)
    // The name a save proposes; it stays while the user moves between folders, and a file
    // clicked in the list takes its place.
    Q_PROPERTY(QString proposedName READ proposedName WRITE setProposedName NOTIFY shownPathChanged)
    // What the path field shows: the folder shown and the proposed name, changed together with
    // them (the field is set from it when it changes).
    Q_PROPERTY(QString shownPath READ shownPath NOTIFY shownPathChanged)
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(QStringList nameFilters READ nameFilters WRITE setNameFilters NOTIFY nameFiltersChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(int currentRow READ currentRow NOTIFY selectionChanged)
    Q_PROPERTY(bool canAccept READ canAccept NOTIFY selectionChanged)
    Q_PROPERTY(QList<QUrl> selectedFiles READ selectedFiles NOTIFY selectionChanged)
public:
    enum Mode { OpenFile, OpenFiles, SaveFile };
    Q_ENUM(Mode)
    enum Role { NameRole = Qt::UserRole + 1, IsFolderRole, SelectedRole };

    explicit FileChooserModel(QObject *parent = nullptr);

    QUrl folder() const { return QUrl::fromLocalFile(m_folder); }
    void setFolder(const QUrl &folder);
    QString folderPath() const { return m_folder; }
    QString proposedName() const { return m_proposedName; }
    void setProposedName(const QString &name);
    QString shownPath() const;
    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    QStringList nameFilters() const { return m_nameFilters; }
    void setNameFilters(const QStringList &filters);
    bool loading() const { return m_loading; }
    QString errorText() const { return m_errorText; }
    int currentRow() const { return m_current; }
    bool canAccept() const;
    QList<QUrl> selectedFiles() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // Made in QML, the first folder is listed once its properties are all set.
    void classBegin() override { m_complete = false; }
    void componentComplete() override;

    // A click or a move of the keyboard to `row`: it alone is selected, Ctrl adds or removes it
    // and Shift selects the run from the last plain choice (several files only).
    Q_INVOKABLE void choose(int row, int modifiers = 0);
    // A double click or Return on `row`: a folder opens, a file is chosen.
    Q_INVOKABLE void activate(int row);
    // Open: the selected files are chosen, or the one selected folder opens.
    Q_INVOKABLE void acceptSelection();
    Q_INVOKABLE void goUp();
    // Open (or Return) with the path field holding `fieldText`: a path the user typed is
    // entered; otherwise a save takes the shown path and an open the selection.
    Q_INVOKABLE void accept(const QString &fieldText);
    // A typed path, absolute, from the home folder ("~/") or from the folder shown: a folder
    // opens, a file is chosen (in save mode also a new name in an existing folder); otherwise
    // errorText says what is missing and false is returned.
    Q_INVOKABLE bool enterPath(const QString &text);

signals:
    void folderChanged();
    void shownPathChanged();
    void modeChanged();
    void nameFiltersChanged();
    void loadingChanged();
    void errorTextChanged();
    void selectionChanged();
    // The files the user chose; the dialog closes on it.
    void chosen(const QList<QUrl> &files);

private:
    void openFolder(const QString &path);
    void reload();
    void takeListing(int generation, const QString &folder, FolderListing listing);
    void setError(const QString &text);
    QString pathOf(int row) const;
    bool severalFiles() const { return m_mode == OpenFiles; }

    QString m_folder;
    QString m_proposedName;
    Mode m_mode = OpenFile;
    QStringList m_nameFilters;
    std::vector<FolderEntry> m_entries;
    std::vector<bool> m_selected;
    int m_current = -1;
    int m_anchor = -1;
    bool m_loading = false;
    int m_generation = 0;
    bool m_complete = true;
    QString m_errorText;
};

} // namespace halvern
