#pragma once

#include "ui/files/FolderListing.h"

#include <QAbstractListModel>
#include <QQmlParserStatus>
#include <QList>
#include <QByteArray>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace halvern {

// The application's own file chooser, for desktops that offer none: a folder's rows with a
// selection (several files with Ctrl and Shift where the mode allows), a path typed in full,
// and the files (or the folder) chosen. Folders are listed off the main thread; the rows change
// when a listing arrives. What looks selected is exactly what Open takes. Paths are kept as the
// file system has them, so names that are not UTF-8 are listed, shown with replacement
// characters, and chosen as they are (see urlOfNativePath).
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
    // A save's suffix for a name given without one ("json").
    Q_PROPERTY(QString defaultSuffix READ defaultSuffix WRITE setDefaultSuffix NOTIFY defaultSuffixChanged)
    Q_PROPERTY(QStringList nameFilters READ nameFilters WRITE setNameFilters NOTIFY nameFiltersChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(int currentRow READ currentRow NOTIFY selectionChanged)
    // Whether Open has something to take; as cheap with a hundred thousand files selected as
    // with one (the Open button binds it).
    Q_PROPERTY(bool canAccept READ canAccept NOTIFY selectionChanged)
    // The name of the file a save would replace while the user is asked whether to; empty
    // while nothing is asked.
    Q_PROPERTY(QString replaceName READ replaceName NOTIFY replaceQuestionChanged)
    Q_PROPERTY(QString replaceFolder READ replaceFolder NOTIFY replaceQuestionChanged)
public:
    // The values of Qt's FileDialog modes, and a folder.
    enum Mode { OpenFile, OpenFiles, SaveFile, OpenFolder };
    Q_ENUM(Mode)
    enum Role { NameRole = Qt::UserRole + 1, IsFolderRole, SelectedRole };

    explicit FileChooserModel(QObject *parent = nullptr);

    QUrl folder() const { return urlOfNativePath(m_folder); }
    void setFolder(const QUrl &folder);
    QString folderPath() const { return displayPath(m_folder); }
    QString proposedName() const { return m_proposedName; }
    void setProposedName(const QString &name);
    QString shownPath() const;
    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    QString defaultSuffix() const { return m_defaultSuffix; }
    void setDefaultSuffix(const QString &suffix);
    QStringList nameFilters() const { return m_nameFilters; }
    void setNameFilters(const QStringList &filters);
    bool loading() const { return m_loading; }
    QString errorText() const { return m_errorText; }
    int currentRow() const { return m_current; }
    bool canAccept() const;
    // Built on each call: read it when Open takes it, not in a binding.
    QList<QUrl> selectedFiles() const;
    QString replaceName() const;
    QString replaceFolder() const;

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
    // Open: the selected files are chosen, or the one selected folder opens. Choosing a folder,
    // the selected folder is chosen, or with none the folder shown.
    Q_INVOKABLE void acceptSelection();
    Q_INVOKABLE void goUp();
    // Open (or Return) with the path field holding `fieldText`: a path the user typed is
    // entered; otherwise a save goes into the folder selected or takes the shown path, and an
    // open takes the selection.
    Q_INVOKABLE void accept(const QString &fieldText);
    // A typed path, absolute, a file URL, from the home folder ("~/") or a user's ("~name/"),
    // or from the folder shown: a folder opens (choosing a folder, it is chosen), a file is
    // chosen (in save mode also a new name in an existing folder; an existing file is asked
    // about first); otherwise errorText says what is missing and false is returned.
    Q_INVOKABLE bool enterPath(const QString &text);
    // The answer to the replace question: the save takes the file, or the chooser stays open.
    Q_INVOKABLE void replaceExisting();
    Q_INVOKABLE void keepExisting();

signals:
    void folderChanged();
    void shownPathChanged();
    void modeChanged();
    void nameFiltersChanged();
    void defaultSuffixChanged();
    void loadingChanged();
    void errorTextChanged();
    void selectionChanged();
    void replaceQuestionChanged();
    // The files the user chose; the dialog closes on it.
    void chosen(const QList<QUrl> &files);

private:
    // What a typed path names, as the file system has it; none when it cannot name anything.
    std::optional<QByteArray> resolveTyped(const QString &text) const;
    // A path chosen or entered: opened, chosen or asked about as enterPath says.
    bool takePath(const QByteArray &path);
    void openFolder(const QByteArray &path);
    void reload();
    void takeListing(int generation, const QByteArray &folder, FolderListing listing);
    void setError(const QString &text);
    void askReplace(const QByteArray &path);
    QByteArray pathOf(int row) const;
    bool severalFiles() const { return m_mode == OpenFiles; }

    QByteArray m_folder;
    QString m_proposedName;
    // The proposed name as the file system has it: a clicked file's own bytes.
    QByteArray m_proposedNative;
    QByteArray m_replacing;
    Mode m_mode = OpenFile;
    QStringList m_nameFilters;
    QString m_defaultSuffix;
    std::vector<FolderEntry> m_entries;
    std::vector<bool> m_selected;
    // How many files (not folders) are selected, kept with m_selected.
    qsizetype m_selectedFiles = 0;
    int m_current = -1;
    int m_anchor = -1;
    bool m_loading = false;
    int m_generation = 0;
    bool m_complete = true;
    QString m_errorText;
};

} // namespace halvern
