#pragma once

#include "agent/codetools/TextDiff.h"

#include <QAbstractListModel>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace halvern {

// The rows of the diff sheet: what a reply changed in one file, its copy from before the reply
// against the file on disk now, as changes with three lines of context or as the whole file.
// Compared on the thread pool; the newest mode's result is the one that stays on screen.
class FileDiffSheetModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString messageID READ messageIDText WRITE setMessageIDText NOTIFY targetChanged)
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY targetChanged)
    Q_PROPERTY(bool showsFullFile READ showsFullFile WRITE setShowsFullFile NOTIFY showsFullFileChanged)
    // "loading" until the first result, then "unavailable", "rows" or "empty".
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool isUnavailable READ isUnavailable NOTIFY stateChanged)
    Q_PROPERTY(double gutterWidth READ gutterWidth NOTIFY stateChanged)
    Q_PROPERTY(bool isComparing READ isComparing NOTIFY comparingChanged)

public:
    enum Role { KindRole = Qt::UserRole + 1, TextRole, OldLineRole, NewLineRole, GapTextRole };

    static constexpr int kChangesContext = 3;

    explicit FileDiffSheetModel(QObject *parent = nullptr);
    ~FileDiffSheetModel() override;

    // The comparison: absent when either side is over the bound or not UTF-8; empty when the
    // journal does not list the file or nothing changed. Reads only files; any thread.
    static std::optional<QList<TextDiff::Row>> computeRows(const QUuid &messageID, const QString &path, int context,
                                                          bool showAll);
    // Digits of the largest line number (at least 2) × 7.5 + 12 points.
    static double gutterWidthFor(const QList<TextDiff::Row> &rows);

    QString messageIDText() const;
    void setMessageIDText(const QString &text);
    QString path() const { return m_path; }
    void setPath(const QString &path);
    bool showsFullFile() const { return m_showsFullFile; }
    void setShowsFullFile(bool full);
    QString state() const;
    bool isUnavailable() const { return m_isUnavailable; }
    double gutterWidth() const { return m_gutterWidth; }
    bool isComparing() const { return m_pendingLoads > 0; }
    const QList<TextDiff::Row> &rows() const { return m_rows; }
    bool hasRows() const { return m_hasRows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Compares again for the current target and mode.
    Q_INVOKABLE void load();

signals:
    void targetChanged();
    void showsFullFileChanged();
    void stateChanged();
    void comparingChanged();
    // Every result that landed; tests and the benchmark wait on it.
    void loaded();

private:
    void scheduleLoad();
    void apply(std::optional<QList<TextDiff::Row>> result);

    QUuid m_messageID;
    QString m_path;
    bool m_showsFullFile = false;
    QList<TextDiff::Row> m_rows;
    bool m_hasRows = false;
    bool m_isUnavailable = false;
    double m_gutterWidth = 27;
    quint64 m_generation = 0;
    int m_pendingLoads = 0;
    bool m_loadScheduled = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace halvern
