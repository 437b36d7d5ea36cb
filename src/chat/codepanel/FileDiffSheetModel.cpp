/*
 * Feeds a QML list with the line-by-line difference between a file's journalled copy and its
 * present state on disk. Changes of target or mode queue one load, which runs the static
 * comparison on a worker pool and brings the result back to the model, where a generation number
 * decides whether it is applied. The worker gets copies of the inputs and touches no member. A
 * result without a value means the texts cannot be compared, while an empty list means there is
 * nothing to show.
 */
#include "FileDiffSheetModel.h"

#include "BoundedFileRead.h"
#include "JournalIndex.h"
#include "TextDecoding.h"
#include "platform/async/WorkerPool.h"

#include "agent/codetools/FileChangeStore.h"
#include "platform/i18n/Localization.h"

#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent>

namespace halvern {

namespace {

// A side of the comparison: absent, or its bytes; `oversized` when it holds more than the bound.
struct Side {
    std::optional<QByteArray> bytes;
    // Goes with absent bytes, so code that skipped this flag would take a file over the limit for
    // one that does not exist.
    bool oversized = false;
};

Side readSide(const QString &path)
{
    const BoundedFileRead read = readBoundedFile(path, kMaxComparedTextBytes, false);
    if (!read.present)
        return {};
    if (read.oversized())
        return {std::nullopt, true};
    return {read.bytes, false};
}

// Used in place of a diff when the file is gone from disk: each old line becomes a removed row
// numbered from 1, with no new-side number. An old text that was empty gives no rows.
QList<TextDiff::Row> removedLines(const QString &oldText)
{
    QList<TextDiff::Row> rows;
    if (oldText.isEmpty())
        return rows;
    int number = 0;
    for (const QStringView line : TextDiff::lines(oldText))
        rows.append({TextDiff::Row::Kind::removed, line.toString(), ++number, std::nullopt, 0});
    return rows;
}

const char *kindName(TextDiff::Row::Kind kind)
{
    // There is no default label, so a compiler can warn when a kind is added without a name here;
    // context leaves the switch for the final return.
    switch (kind) {
    case TextDiff::Row::Kind::added:
        return "added";
    case TextDiff::Row::Kind::removed:
        return "removed";
    case TextDiff::Row::Kind::gap:
        return "gap";
    case TextDiff::Row::Kind::context:
        break;
    }
    return "context";
}

} // namespace

FileDiffSheetModel::FileDiffSheetModel(QObject *parent) : QAbstractListModel(parent)
{
    // Gap rows hold the only translated text, so a language change refreshes that one role. An
    // empty model is skipped because its last row would be -1.
    connect(&LanguageObserver::shared(), &LanguageObserver::languageChanged, this, [this] {
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1), {GapTextRole});
    });
}

FileDiffSheetModel::~FileDiffSheetModel()
{
    *m_alive = false;
}

std::optional<QList<TextDiff::Row>> FileDiffSheetModel::computeRows(const QUuid &messageID, const QString &path,
                                                                    int context, bool showAll)
{
    const std::vector<FileChangeStore::Entry> entries = journalEntries(messageID);
    const auto entry = std::find_if(entries.cbegin(), entries.cend(),
                                    [&path](const FileChangeStore::Entry &candidate) { return candidate.path == path; });
    // A file the journal does not list counts as unchanged, not as incomparable: the state becomes
    // "empty" rather than "unavailable".
    if (entry == entries.cend())
        return QList<TextDiff::Row>();

    // Both sides are read with the bound: regular files only, nothing over the limit loaded.
    Side old;
    // The old side stays absent when the entry has no blob, the folder cannot be had, or the blob
    // name holds a slash and could point into another folder.
    if (entry->blob) {
        if (const auto folder = FileChangeStore::folder(messageID); folder && !entry->blob->contains(QLatin1Char('/')))
            old = readSide(*folder + QLatin1Char('/') + *entry->blob);
    }
    const Side current = readSide(path);
    // Checked before the bytes are used: an oversized current file has none and would otherwise
    // come out below as deleted.
    if (old.oversized || current.oversized)
        return std::nullopt;
    const auto texts = decodedTexts(old.bytes, current.bytes);
    if (!texts)
        return std::nullopt;
    if (current.bytes)
        return TextDiff::rows(texts->first, texts->second, context, showAll);
    return removedLines(texts->first);
}

double FileDiffSheetModel::gutterWidthFor(const QList<TextDiff::Row> &rows)
{
    // A largest number of 1234 has 4 digits and gives 4 × 7.5 + 12 = 42; a largest of 7 counts as
    // 2 digits and gives 27, the width the model starts with. Missing numbers count as 0.
    int largest = 0;
    for (const TextDiff::Row &row : rows)
        largest = std::max({largest, row.oldLine.value_or(0), row.newLine.value_or(0)});
    const int digits = std::max(2, int(QString::number(largest).size()));
    return digits * 7.5 + 12;
}

QString FileDiffSheetModel::messageIDText() const
{
    return m_messageID.isNull() ? QString() : m_messageID.toString(QUuid::WithoutBraces).toUpper();
}

void FileDiffSheetModel::setMessageIDText(const QString &text)
{
    // Text that is no UUID parses to the null id, for which load() does nothing. Comparing ids
    // instead of texts means a different letter case is no change.
    const QUuid id = QUuid::fromString(text);
    if (id == m_messageID)
        return;
    m_messageID = id;
    emit targetChanged();
    scheduleLoad();
}

void FileDiffSheetModel::setPath(const QString &path)
{
    if (path == m_path)
        return;
    m_path = path;
    emit targetChanged();
    scheduleLoad();
}

void FileDiffSheetModel::setShowsFullFile(bool full)
{
    // The mode cannot change while the texts cannot be compared: that state stays.
    if (full == m_showsFullFile || m_isUnavailable)
        return;
    m_showsFullFile = full;
    emit showsFullFileChanged();
    scheduleLoad();
}

QString FileDiffSheetModel::state() const
{
    if (m_isUnavailable)
        return QStringLiteral("unavailable");
    if (!m_hasRows)
        return QStringLiteral("loading");
    return m_rows.isEmpty() ? QStringLiteral("empty") : QStringLiteral("rows");
}

void FileDiffSheetModel::scheduleLoad()
{
    // Setting the id and then the path in one go leaves one timer, and load() reads both when it
    // fires.
    if (m_loadScheduled)
        return;
    m_loadScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_loadScheduled = false;
        load();
    });
}

void FileDiffSheetModel::load()
{
    if (m_messageID.isNull() || m_path.isEmpty())
        return;
    const quint64 generation = ++m_generation;
    const QUuid messageID = m_messageID;
    const QString path = m_path;
    const bool showAll = m_showsFullFile;
    const int context = showAll ? 0 : kChangesContext;
    using Result = std::optional<QList<TextDiff::Row>>;
    auto *watcher = new QFutureWatcher<Result>(this);
    const std::shared_ptr<bool> alive = m_alive;
    // Connected before setFuture(), so a comparison that ends at once is not missed.
    connect(watcher, &QFutureWatcher<Result>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        // Superseded loads lower the count too, or isComparing would stay true. If load 2 finishes
        // before load 1, it is applied and takes the count from 2 to 1; load 1 then takes it to 0
        // but is dropped, as the generation is 2.
        if (--m_pendingLoads == 0)
            emit comparingChanged();
        // A comparison of an older mode finishing late never replaces the newer one.
        if (generation == m_generation)
            apply(watcher->result());
    });
    if (m_pendingLoads++ == 0)
        emit comparingChanged();
    // The task captures values and calls a static method, so it can run on after the model is
    // gone.
    watcher->setFuture(QtConcurrent::run(&workerPool(),
            [messageID, path, context, showAll] { return computeRows(messageID, path, context, showAll); }));
}

void FileDiffSheetModel::apply(std::optional<QList<TextDiff::Row>> result)
{
    // State, rows and gutter width change inside one reset, and the signals follow once views can
    // read them all. m_hasRows is not cleared again, so the previous rows stay up while a later
    // comparison runs.
    beginResetModel();
    m_isUnavailable = !result.has_value();
    m_rows = result.value_or(QList<TextDiff::Row>());
    m_hasRows = true;
    m_gutterWidth = gutterWidthFor(m_rows);
    endResetModel();
    emit stateChanged();
    emit loaded();
}

int FileDiffSheetModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant FileDiffSheetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const TextDiff::Row &row = m_rows.at(index.row());
    switch (role) {
    case KindRole:
        return QString::fromLatin1(kindName(row.kind));
    case TextRole:
        // An empty line keeps its height and background.
        return row.text.isEmpty() ? QStringLiteral(" ") : row.text;
    case OldLineRole:
        return row.oldLine ? QString::number(*row.oldLine) : QString();
    case NewLineRole:
        return row.newLine ? QString::number(*row.newLine) : QString();
    case GapTextRole:
        return row.kind == TextDiff::Row::Kind::gap
                ? localizedFormat(QStringLiteral("codePanel.diff.unchanged"), {qint64(row.skipped)})
                : QString();
    default:
        return {};
    }
}

QHash<int, QByteArray> FileDiffSheetModel::roleNames() const
{
    return {{KindRole, "kind"}, {TextRole, "lineText"}, {OldLineRole, "oldLine"}, {NewLineRole, "newLine"},
            {GapTextRole, "gapText"}};
}

} // namespace halvern
