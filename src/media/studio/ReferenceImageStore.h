#pragma once

#include "media/studio/ReferenceImage.h"
#include "providers/GenerationClient.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace halvern {

// The reference images of one studio while a job is composed, per slot field: each picked file
// is re-encoded as a bounded JPEG, uploaded, and kept as its attachment id with a thumbnail.
// Main thread only; writing a value equal to the current one notifies nobody.
class ReferenceImageStore : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Each studio owns its store.")
    // The field of the slot whose batch is uploading, or undefined while idle.
    Q_PROPERTY(QVariant uploadingField READ uploadingFieldValue NOTIFY uploadingFieldChanged)
    // The text of the last failed upload, or undefined; only the screen that showed it clears it.
    Q_PROPERTY(QVariant lastErrorMessage READ lastErrorMessageValue NOTIFY lastErrorMessageChanged)

public:
    using Images = QMap<QString, QList<ReferenceImage>>;

    static constexpr double uploadMaxDimension = 1600;
    static constexpr double thumbnailMaxPixelSize = 300;

    explicit ReferenceImageStore(QObject *parent = nullptr);

    const Images &images() const { return m_images; }
    QList<ReferenceImage> images(const QString &field) const { return m_images.value(field); }
    std::optional<QString> uploadingField() const { return m_uploadingField; }
    std::optional<QString> lastErrorMessage() const { return m_lastErrorMessage; }

    // Uploads the picked files into `slot`, one after the other, while the slot has room. Does
    // nothing while another batch runs. A file that cannot be read or is no image is skipped with
    // lastErrorMessage saying so; a failed upload sets lastErrorMessage and ends the batch,
    // keeping what was uploaded before. Pictures are decoded at the upload's size, never whole.
    QCoro::Task<> addImages(QStringList paths, CorvinaGeneration::ReferenceSlot slot, QString key);
    // Removes every image with `id` from the slot's list; the field keeps its list.
    Q_INVOKABLE void remove(const QUuid &id, const QString &field);
    // Empties every slot; always notifies, also when nothing was held.
    Q_INVOKABLE void removeAll();
    // The screen took the failure text into its alert.
    void clearLastErrorMessage() { setLastErrorMessage(std::nullopt); }
    // The "refs" of a submit: each field with images to their attachment ids, in order.
    CorvinaGeneration::References attachmentIDsByField() const;

signals:
    void imagesChanged();
    void uploadingFieldChanged();
    void lastErrorMessageChanged();

private:
    void setImages(Images images);
    void setUploadingField(const std::optional<QString> &field);
    void setLastErrorMessage(const std::optional<QString> &message);
    QVariant uploadingFieldValue() const { return m_uploadingField ? QVariant(*m_uploadingField) : QVariant(); }
    QVariant lastErrorMessageValue() const
    {
        return m_lastErrorMessage ? QVariant(*m_lastErrorMessage) : QVariant();
    }

    Images m_images;
    std::optional<QString> m_uploadingField;
    std::optional<QString> m_lastErrorMessage;
};

} // namespace halvern
