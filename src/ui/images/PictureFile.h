#pragma once

#include "platform/errors/LocalizedError.h"

#include <QByteArray>
#include <QString>

namespace halvern {

// Largest picture file a person picks that is read into memory: well above any photo a camera
// or phone makes, far below what would strain the machine.
inline constexpr qint64 maxPictureFileBytes = qint64(64) * 1024 * 1024;

// A picked picture file that could not be read, or is larger than maxPictureFileBytes.
class PictureFileError : public LocalizedError {
public:
    enum class Case { unreadable, tooLarge };
    explicit PictureFileError(Case which) : m_case(which) {}
    Case which() const { return m_case; }
    QString localizedDescription() const override;

private:
    Case m_case;
};

// The bytes of a picked picture file. Only a regular file is read, its size checked before
// any byte is, and never more than the limit, so a huge file or an endless device fails at once
// without filling memory. Throws PictureFileError. Blocking: call it off the main thread.
QByteArray readPictureFile(const QString &path, qint64 limit = maxPictureFileBytes);

} // namespace halvern
