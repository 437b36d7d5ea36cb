#pragma once

#include "roleplay/RoleplayPortrait.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
Q_MOC_INCLUDE("roleplay/portraits/RoleplayAlbum.h")

namespace halvern {

class RoleplayAlbum;

// The large view of one generated picture: its title, its cached file, and the actions that
// apply (delete, draw again in a story album, save to Pictures, share). The picture is the one
// the album held when it was opened; later changes of the album do not change it.
class RoleplayPortraitViewerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(halvern::RoleplayAlbum *album READ album WRITE setAlbum NOTIFY portraitChanged)
    Q_PROPERTY(QString portraitID READ portraitID WRITE setPortraitID NOTIFY portraitChanged)
    Q_PROPERTY(QString title READ title NOTIFY portraitChanged)
    Q_PROPERTY(bool canDrawAgain READ canDrawAgain NOTIFY portraitChanged)
    Q_PROPERTY(QUrl fileURL READ fileURL NOTIFY fileURLChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY isSavingChanged)
    Q_PROPERTY(QString saveMessage READ saveMessage NOTIFY saveMessageChanged)
    Q_PROPERTY(bool hasSaveMessage READ hasSaveMessage NOTIFY saveMessageChanged)

public:
    explicit RoleplayPortraitViewerModel(QObject *parent = nullptr) : QObject(parent) {}

    // "<name> · <avatar>" for an avatar, the scene text for a scene, "<name> · <stage>" (or the
    // stage alone without a name) for a portrait.
    static QString title(const RoleplayPortrait &portrait);

    RoleplayAlbum *album() const { return m_album; }
    void setAlbum(RoleplayAlbum *album);
    QString portraitID() const { return m_portrait ? m_portrait->id : m_portraitID; }
    void setPortraitID(const QString &id);
    void setPortrait(const RoleplayPortrait &portrait);
    QString title() const { return m_portrait ? title(*m_portrait) : QString(); }
    bool canDrawAgain() const;
    QUrl fileURL() const { return m_fileURL; }
    bool isSaving() const { return m_isSaving; }
    QString saveMessage() const { return m_saveMessage.value_or(QString()); }
    bool hasSaveMessage() const { return m_saveMessage.has_value(); }

    // Deletes the picture, then asks the view to close whatever the outcome (a failure stays in
    // the album's error).
    Q_INVOKABLE void deletePortrait();
    // Asks the view to close first, then asks the price of the same picture again.
    Q_INVOKABLE void drawAgain();
    // Copies the file to the Pictures folder; the result text becomes saveMessage.
    Q_INVOKABLE void save();
    Q_INVOKABLE void dismissSaveMessage();

signals:
    void portraitChanged();
    void fileURLChanged();
    void isSavingChanged();
    void saveMessageChanged();
    void closeRequested();

private:
    void resolve();
    void fetchFile();
    void setSaving(bool saving);
    void setSaveMessage(const std::optional<QString> &message);

    QPointer<RoleplayAlbum> m_album;
    QString m_portraitID;
    std::optional<RoleplayPortrait> m_portrait;
    QUrl m_fileURL;
    bool m_isSaving = false;
    std::optional<QString> m_saveMessage;
    int m_fileSerial = 0;
};

} // namespace halvern
