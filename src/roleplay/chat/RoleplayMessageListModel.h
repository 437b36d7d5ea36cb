#pragma once

#include "roleplay/RoleplayAffectionStage.h"
#include "roleplay/RoleplaySession.h"
#include "roleplay/store/RoleplayStory.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace halvern {

class RoleplayMessageBubbleModel;

// The rows of a story's message list: the summary, the first-load indicator, one row per
// visible message, then the typing indicator, the opening offer, retry, continue and the bottom
// anchor, each present only while its condition holds. Rows keep stable identities (the
// message's id; "summary", "loading", "typing", "opening", "retry", "continue", "bottom"), and
// the model follows the story's row-level edits, so a streamed token changes one row and a new
// line inserts one: never a reset.
class RoleplayMessageListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the story screen")
    Q_MOC_INCLUDE("roleplay/views/RoleplayMessageBubbleModel.h")
    Q_PROPERTY(QString summary READ summary NOTIFY decorationChanged)
    Q_PROPERTY(QString typingName READ typingName NOTIFY decorationChanged)
    Q_PROPERTY(QString typingAvatar READ typingAvatar NOTIFY decorationChanged)

public:
    enum Role { rowIDRole = Qt::UserRole + 1, kindRole, revisionRole };
    enum class Kind { summary, loading, message, typing, opening, retry, continueStory, bottom };
    Q_ENUM(Kind)

    explicit RoleplayMessageListModel(RoleplayStory &story, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString rowID(int row) const;
    Kind kind(int row) const;
    // The identities of all rows, in order.
    QStringList rowIDs() const;
    // The message of a message row.
    std::optional<RoleplayMessage> messageAt(int row) const;
    // The bubble of a message row gets its inputs straight from the records.
    Q_INVOKABLE void fillBubble(halvern::RoleplayMessageBubbleModel *bubble, int row) const;

    // --- derived values over the story
    static std::optional<RoleplayParticipant> participantFor(const RoleplayMessage &message, const JSONObject &config);
    static bool canRegenerate(const RoleplayMessage &message, bool storyMode);
    bool showsTyping() const;
    QString typingName() const;
    QString typingAvatar() const;
    QString summary() const;
    bool lastVisibleIsPlayerLine() const;
    int visibleMessageCount() const { return int(m_messageRows.size()); }

signals:
    void decorationChanged();
    // The text of the last visible message changed (a reply streams in), or a reload replaced
    // the lines without changing their number.
    void lastContentChanged();
    // The number of visible messages changed.
    void visibleCountChanged();

private:
    struct Source {
        RoleplayStory::RowList list;
        int index;
    };
    struct Row {
        QString id;
        Kind kind;
        int revision = 0;
    };
    void onRowChanged(RoleplayStory::RowList list, int index, RoleplayStory::RowChange change);
    void onStructureChanged();
    void onDecorationChanged();
    // Recomputes the rows and moves the list to them with the fewest inserts and removes
    // around a common beginning and end.
    void sync();
    QList<Row> computeRows();
    const RoleplayMessage &sourceMessage(const Source &source) const;
    std::optional<int> rowOfSource(RoleplayStory::RowList list, int index) const;
    void refreshDerived();
    QString lastVisibleContent() const;

    QPointer<RoleplayStory> m_story;
    QList<Row> m_rows;
    // The source of each visible message, in visible order.
    QList<Source> m_messageRows;
    int m_firstMessageRow = 0;
    // Once per change of the session or the committed messages, shared by all rows.
    JSONObject m_config;
    QHash<QString, qint64> m_affection;
    QHash<QString, RoleplayAffection::Stage> m_stageEvents;
    QString m_lastContent;
    // False once streamed text changed the last line after `m_lastContent` was read.
    bool m_lastContentKnown = true;
    int m_lastCount = 0;
};

} // namespace halvern
