#pragma once

#include "roleplay/RoleCard.h"
#include "roleplay/RoleplayEnums.h"
#include "roleplay/portraits/RoleplayAlbum.h"

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace halvern {

class RoleplayStore;

// The state of the character editor sheet: every input, filled from the card being edited (or
// empty for a new character), the avatar and reference pictures picked since it opened, the
// generated-avatar job, and the save that sends the card and then its reference pictures.
// Nothing reaches the service before Save. QML lays it out. Main thread.
class RoleplayCharacterEditor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the screen that opens the editor")
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString gender READ genderRaw WRITE setGenderRaw NOTIFY changed)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY changed)
    Q_PROPERTY(QString prompt READ prompt WRITE setPrompt NOTIFY changed)
    Q_PROPERTY(QString appearance READ appearance WRITE setAppearance NOTIFY changed)
    Q_PROPERTY(QString firstMessage READ firstMessage WRITE setFirstMessage NOTIFY changed)
    Q_PROPERTY(QString exampleDialogue READ exampleDialogue WRITE setExampleDialogue NOTIFY changed)
    Q_PROPERTY(QString likes READ likes WRITE setLikes NOTIFY changed)
    Q_PROPERTY(QString dislikes READ dislikes WRITE setDislikes NOTIFY changed)
    Q_PROPERTY(QString avatar READ avatar WRITE setAvatar NOTIFY changed)
    Q_PROPERTY(bool isNew READ isNew CONSTANT)
    Q_PROPERTY(QString roleID READ roleID NOTIFY changed)
    Q_PROPERTY(bool isTemporary READ isTemporary NOTIFY changed)
    Q_PROPERTY(bool hasChanges READ hasChanges NOTIFY changed)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY changed)
    Q_PROPERTY(bool isLoadingAvatar READ isLoadingAvatar NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorText NOTIFY changed)
    Q_PROPERTY(bool showingDiscardConfirm READ showingDiscardConfirm WRITE setShowingDiscardConfirm NOTIFY changed)
    Q_PROPERTY(bool hasCropRequest READ hasCropRequest NOTIFY cropRequestChanged)
    Q_PROPERTY(QString cropRequestID READ cropRequestID NOTIFY cropRequestChanged)
    Q_PROPERTY(QByteArray cropData READ cropData NOTIFY cropRequestChanged)
    Q_PROPERTY(QStringList storedReferenceIDs READ storedReferenceIDs NOTIFY changed)
    Q_PROPERTY(QVariantList pendingReferenceRows READ pendingReferenceRows NOTIFY changed)
    Q_PROPERTY(int referenceCount READ referenceCount NOTIFY changed)
    Q_PROPERTY(bool canAddReference READ canAddReference NOTIFY changed)
    Q_PROPERTY(QString avatarStatusKey READ avatarStatusKey NOTIFY changed)
    Q_PROPERTY(bool canGenerateAvatar READ canGenerateAvatar NOTIFY changed)
    Q_PROPERTY(QString generateTooltipKey READ generateTooltipKey NOTIFY changed)
    Q_PROPERTY(QString avatarFooterKey READ avatarFooterKey NOTIFY changed)
    Q_PROPERTY(halvern::RoleplayAlbum *album READ roleAlbum CONSTANT)

public:
    static constexpr int maxReferences = 10;

    enum class PickPurpose { avatar, reference };

    struct PendingReference {
        QUuid id;
        QByteArray data;
        QImage thumbnail; // the strip's tile, decoded once with the reduction
    };
    struct CropRequest {
        QUuid id;
        QByteArray data;
        bool addAsReference = false;
    };
    // What the editor fetches: a stored reference picture's bytes, a generated portrait's file.
    struct Fetchers {
        std::function<QCoro::Task<QByteArray>(QString roleID, QString referenceID)> referenceImage;
        std::function<QCoro::Task<QString>(QString portraitID)> portraitFile;
    };

    RoleplayCharacterEditor(RoleplayStore &store, std::optional<RoleCard> original, Fetchers fetchers = {},
                            QObject *parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString &value) { setText(m_name, value); }
    std::optional<RoleplayGender> gender() const { return m_gender; }
    QString genderRaw() const { return m_gender ? RoleplayEnum::rawValue(*m_gender) : QString(); }
    void setGenderRaw(const QString &raw);
    QString description() const { return m_description; }
    void setDescription(const QString &value) { setText(m_description, value); }
    QString prompt() const { return m_prompt; }
    void setPrompt(const QString &value) { setText(m_prompt, value); }
    QString appearance() const { return m_appearance; }
    void setAppearance(const QString &value) { setText(m_appearance, value); }
    QString firstMessage() const { return m_firstMessage; }
    void setFirstMessage(const QString &value) { setText(m_firstMessage, value); }
    QString exampleDialogue() const { return m_exampleDialogue; }
    void setExampleDialogue(const QString &value) { setText(m_exampleDialogue, value); }
    QString likes() const { return m_likes; }
    void setLikes(const QString &value) { setText(m_likes, value); }
    QString dislikes() const { return m_dislikes; }
    void setDislikes(const QString &value) { setText(m_dislikes, value); }
    QString avatar() const { return m_avatar; }
    void setAvatar(const QString &value) { setText(m_avatar, value); }

    bool isNew() const { return !m_isEditing; }
    const std::optional<RoleCard> &original() const { return m_original; }
    // The edited card's raw "id" when it is a string; "" for a new character.
    QString roleID() const;
    bool isTemporary() const { return m_original && m_original->isTemporary(); }
    bool hasChanges() const;
    bool isSaving() const { return m_isSaving; }
    bool isLoadingAvatar() const { return m_isLoadingAvatar; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    QString errorText() const { return m_errorMessage.value_or(QString()); }
    bool showingDiscardConfirm() const { return m_showingDiscardConfirm; }
    void setShowingDiscardConfirm(bool showing);
    const std::optional<CropRequest> &cropRequest() const { return m_cropRequest; }
    bool hasCropRequest() const { return m_cropRequest.has_value(); }
    QString cropRequestID() const;
    QByteArray cropData() const { return m_cropRequest ? m_cropRequest->data : QByteArray(); }
    const QList<PendingReference> &pendingReferences() const { return m_pendingReferences; }
    const QSet<QString> &removedReferenceIDs() const { return m_removedReferenceIDs; }
    // The edited card's stored reference pictures the user has not removed, in stored order.
    QStringList storedReferenceIDs() const;
    QVariantList pendingReferenceRows() const;
    int referenceCount() const;
    bool canAddReference() const { return referenceCount() < maxReferences; }
    const std::optional<QSet<QString>> &avatarJobBaseline() const { return m_avatarJobBaseline; }
    QString avatarStatusKey() const;
    bool canGenerateAvatar() const;
    QString generateTooltipKey() const;
    QString avatarFooterKey() const;
    // The character's album in the store; null for a character without an id.
    RoleplayAlbum *roleAlbum() const { return m_album; }

    // Validates, sends the card, then its reference pictures; `saved` and `closeRequested` follow
    // a full success. Errors land in errorMessage.
    QCoro::Task<> save();
    Q_INVOKABLE void runSave();
    // Closes at once without changes, else asks through the discard confirmation.
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void clearError();

    // A picked file's bytes, read off the main thread (the photo tiles): the avatar picture
    // goes on to the cropper, a reference picture to the strip.
    QCoro::Task<> loadPickedFile(QString path, PickPurpose purpose);
    Q_INVOKABLE void pickFile(const QUrl &file, bool asReference);
    // The upload tiles: one file read as it is.
    void importFile(const QString &path, PickPurpose purpose);
    Q_INVOKABLE void importFile(const QUrl &file, bool asReference)
    {
        importFile(file.toLocalFile(), asReference ? PickPurpose::reference : PickPurpose::avatar);
    }
    void handlePickedImage(const QByteArray &data, PickPurpose purpose);
    // The cropper's JPEG for the current request.
    Q_INVOKABLE void applyCroppedAvatar(const QByteArray &jpeg);
    Q_INVOKABLE void dismissCrop();

    // Adds a picture as a pending reference, reduced off the main thread; refused at 10.
    QCoro::Task<> addReference(QByteArray data);
    Q_INVOKABLE void removeAvatar();
    Q_INVOKABLE void removeReference(const QString &referenceID);
    Q_INVOKABLE void removePendingReference(const QString &id);
    QCoro::Task<> useReferenceAsAvatar(QString referenceID);
    Q_INVOKABLE void runUseReferenceAsAvatar(const QString &referenceID);
    Q_INVOKABLE void usePendingReferenceAsAvatar(const QString &id);

    // The generated avatar: asks the album for a price; the result is adopted once ready.
    QCoro::Task<> generateAvatar();
    Q_INVOKABLE void runGenerateAvatar();

    // The reduction of a reference picture: at most 2048 pixels a side, JPEG 88.
    static std::optional<QByteArray> reducedReference(const QByteArray &data);

signals:
    void changed();
    void cropRequestChanged();
    // After a successful save, with the card the store returned.
    void saved(const QString &roleID);
    void closeRequested();

private:
    void setText(QString &field, const QString &value);
    void setError(const QString &message);
    void setCropRequest(std::optional<CropRequest> request);
    // One step for both album observers, so a ready avatar that the same change made is adopted.
    void onAlbumChanged();
    void lookAtAlbum();
    void checkAvatarJob();
    void adoptGeneratedAvatar();
    QSet<QString> readyPortraitIDs() const;
    // Whether the album holds a confirmation, a busy target and pending pictures.
    QString albumStateKey() const;

    RoleplayStore &m_store;
    std::optional<RoleCard> m_original;
    bool m_isEditing = false;
    Fetchers m_fetchers;
    QString m_name, m_description, m_prompt, m_appearance, m_firstMessage, m_exampleDialogue, m_likes, m_dislikes,
        m_avatar;
    std::optional<RoleplayGender> m_gender;
    bool m_isSaving = false;
    bool m_isLoadingAvatar = false;
    std::optional<QString> m_errorMessage;
    bool m_showingDiscardConfirm = false;
    std::optional<CropRequest> m_cropRequest;
    QList<PendingReference> m_pendingReferences;
    QSet<QString> m_removedReferenceIDs;
    std::optional<QSet<QString>> m_avatarJobBaseline;
    QPointer<RoleplayAlbum> m_album;
    QSet<QString> m_lastReadyIDs;
    QString m_lastAlbumState;
    bool m_albumLookQueued = false;
};

} // namespace halvern
