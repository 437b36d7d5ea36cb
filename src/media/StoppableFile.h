#pragma once

#include <QFile>

namespace halvern {

// A file whose reads fail once media decoding has stopped (stopMediaDecoding), so that a decoder
// reading it (Qt's image handlers, the PNG check) ends at its next read.
class StoppableFile final : public QFile {
public:
    using QFile::QFile;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
};

} // namespace halvern
