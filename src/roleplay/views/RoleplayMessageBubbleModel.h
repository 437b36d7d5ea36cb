#pragma once

#include "roleplay/RoleplayParticipant.h"
#include "roleplay/RoleplaySession.h"
#include "RoleplayLinePieces.h"
#include "RoleplayPieceChunks.h"

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace halvern {

class Sleeper;

// What one story message's bubble shows and allows, derived from the message, the speaking
// participant, the player and the story's state. It changes no record: copying goes to the
// clipboard and every story action leaves as a signal for the screen to answer.
class RoleplayMessageBubbleModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Inputs. QML passes records as plain objects; C++ callers use the record setters.
    Q_PROPERTY(QVariantMap message READ message WRITE setMessage NOTIFY changed)
    Q_PROPERTY(QVariant participant READ participant WRITE setParticipant NOTIFY changed)
    Q_PROPERTY(QVariant player READ player WRITE setPlayer NOTIFY changed)
    Q_PROPERTY(bool canRegenerate MEMBER m_canRegenerate WRITE setCanRegenerate NOTIFY changed)
    Q_PROPERTY(bool isStorySegment MEMBER m_isStorySegment WRITE setIsStorySegment NOTIFY changed)
    Q_PROPERTY(bool isBusy MEMBER m_isBusy WRITE setIsBusy NOTIFY changed)
    // An integer, or null when the character has no affection value.
    Q_PROPERTY(QVariant affection READ affection WRITE setAffection NOTIFY changed)
    // The raw stage whose event was reached at this line; empty for none.
    Q_PROPERTY(QString stageEvent READ stageEvent WRITE setStageEvent NOTIFY changed)

    // Derived values.
    Q_PROPERTY(bool hasContent READ hasContent NOTIFY changed)
    // The text changes on its own signal, so that a streamed piece re-reads nothing else.
    Q_PROPERTY(QString content READ content NOTIFY contentChanged)
    // The text as of the last change of anything else, and whenever the story is idle: what
    // screen readers get, without copying a growing reply on every streamed piece.
    Q_PROPERTY(QString settledContent READ content NOTIFY changed)
    Q_PROPERTY(bool isUser READ isUser NOTIFY changed)
    Q_PROPERTY(bool isDirector READ isDirector NOTIFY changed)
    Q_PROPERTY(bool isNarrator READ isNarrator NOTIFY changed)
    Q_PROPERTY(bool isLocal READ isLocal NOTIFY changed)
    Q_PROPERTY(QString speakerName READ speakerName NOTIFY changed)
    Q_PROPERTY(QString avatarName READ avatarName NOTIFY changed)
    Q_PROPERTY(QString avatarText READ avatarText NOTIFY changed)
    Q_PROPERTY(bool showsBanner READ showsBanner NOTIFY changed)
    Q_PROPERTY(double bannerInset READ bannerInset NOTIFY changed)
    Q_PROPERTY(QVariantList segments READ segments NOTIFY contentChanged)
    // What the bubble draws: the segments cut into paragraphs, or for a narrator the whole text
    // cut into paragraphs; updated in place as the text grows.
    Q_PROPERTY(halvern::RoleplayLinePieces *pieces READ pieces CONSTANT)
    // The same pieces in chunks of a few: what the bubble's stack draws.
    Q_PROPERTY(halvern::RoleplayPieceChunks *chunks READ chunks CONSTANT)
    Q_PROPERTY(bool showsAffectionBadge READ showsAffectionBadge NOTIFY changed)
    Q_PROPERTY(int affectionValue READ affectionValue NOTIFY changed)
    Q_PROPERTY(bool showsAutoBadge READ showsAutoBadge NOTIFY changed)
    Q_PROPERTY(bool showsIncompleteBadge READ showsIncompleteBadge NOTIFY changed)
    Q_PROPERTY(bool showsPager READ showsPager NOTIFY changed)
    Q_PROPERTY(QString pagerText READ pagerText NOTIFY changed)
    Q_PROPERTY(bool canShowPrevious READ canShowPrevious NOTIFY changed)
    Q_PROPERTY(bool canShowNext READ canShowNext NOTIFY changed)
    Q_PROPERTY(bool showsHoverBar READ showsHoverBar NOTIFY changed)
    Q_PROPERTY(QString timeText READ timeText NOTIFY changed)
    Q_PROPERTY(QString regenerateKey READ regenerateKey NOTIFY changed)
    Q_PROPERTY(bool showsEditItem READ showsEditItem NOTIFY changed)
    Q_PROPERTY(bool showsDeleteItem READ showsDeleteItem NOTIFY changed)
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)
public:
    explicit RoleplayMessageBubbleModel(QObject *parent = nullptr);
    ~RoleplayMessageBubbleModel() override;

    // Where the copy confirmation waits; tests pass a manual clock. Null restores the real one.
    static void setSleeper(Sleeper *sleeper);
    static constexpr int copyConfirmationMs = 1500;

    void setMessageRecord(const RoleplayMessage &message);
    void setParticipantRecord(const std::optional<RoleplayParticipant> &participant);
    void setPlayerRecord(const std::optional<RoleplayParticipant> &player);

    QVariantMap message() const;
    void setMessage(const QVariantMap &message);
    QVariant participant() const;
    void setParticipant(const QVariant &participant);
    QVariant player() const;
    void setPlayer(const QVariant &player);
    void setCanRegenerate(bool value);
    void setIsStorySegment(bool value);
    void setIsBusy(bool value);
    QVariant affection() const;
    void setAffection(const QVariant &value);
    QString stageEvent() const { return m_stageEvent; }
    void setStageEvent(const QString &stage);

    QString content() const { return m_content; }
    bool hasContent() const { return !content().isEmpty(); }
    bool isUser() const;
    bool isDirector() const;
    bool isNarrator() const;
    bool isLocal() const { return m_message.isLocal(); }
    QString speakerName() const;
    QString avatarName() const;
    QString avatarText() const;
    bool showsBanner() const;
    double bannerInset() const { return isNarrator() ? 0 : 36; }
    QVariantList segments() const;
    RoleplayLinePieces *pieces() const { return m_pieces; }
    RoleplayPieceChunks *chunks() const { return m_chunks; }
    bool showsAffectionBadge() const { return m_affection.has_value() && !isUser(); }
    int affectionValue() const { return int(m_affection.value_or(0)); }
    bool showsAutoBadge() const { return m_message.isAutoGenerated(); }
    bool showsIncompleteBadge() const { return m_message.isIncomplete(); }

    int alternativeCount() const;
    // The version shown, moved to the nearest valid index when the stored one lies outside.
    int alternativeIndex() const;
    bool showsPager() const { return !isNarrator() && alternativeCount() >= 2; }
    QString pagerText() const;
    bool canShowPrevious() const { return alternativeIndex() >= 1 && !m_isBusy; }
    bool canShowNext() const { return alternativeIndex() < alternativeCount() - 1 && !m_isBusy; }

    bool showsHoverBar() const { return isUser() && !isLocal() && !isNarrator(); }
    QString timeText() const;
    // The regenerate item's text key; empty when the item is not offered.
    QString regenerateKey() const;
    bool showsEditItem() const { return isUser() && !isLocal() && !isNarrator(); }
    bool showsDeleteItem() const { return !isLocal(); }
    bool copied() const { return m_copied; }

    // The controls. Each does nothing while its control is disabled.
    Q_INVOKABLE void tapAvatar();
    Q_INVOKABLE void regenerate();
    Q_INVOKABLE void editResend();
    Q_INVOKABLE void deleteFromHere();
    Q_INVOKABLE void showPrevious();
    Q_INVOKABLE void showNext();
    // The context menu's copy: the text on the clipboard, no confirmation.
    Q_INVOKABLE void copyFromMenu() const;
    // The hover bar's copy: the text on the clipboard and the check mark for 1.5 seconds.
    Q_INVOKABLE void copyWithConfirmation();

signals:
    void changed();
    void contentChanged();
    void copiedChanged();
    void avatarTapped();
    void regenerateRequested();
    void editResendRequested();
    void deleteFromHereRequested();
    void showAlternativeRequested(int index);

private:
    // Takes the record; says what changed through the two signals.
    void takeMessage(const RoleplayMessage &message);
    void updatePieces();

    RoleplayMessage m_message;
    QString m_content;
    RoleplayLinePieces *m_pieces = nullptr;
    RoleplayPieceChunks *m_chunks = nullptr;
    std::optional<RoleplayParticipant> m_participant;
    std::optional<RoleplayParticipant> m_player;
    bool m_canRegenerate = false;
    bool m_isStorySegment = false;
    bool m_isBusy = false;
    std::optional<qint64> m_affection;
    QString m_stageEvent;
    bool m_copied = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace halvern
