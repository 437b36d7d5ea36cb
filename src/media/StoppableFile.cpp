/*
 * Asks before each underlying read whether decoding has stopped, and then reports an error.
 */
#include "media/StoppableFile.h"

#include "platform/files/DecodedMedia.h"

namespace halvern {

qint64 StoppableFile::readData(char *data, qint64 maxSize)
{
    if (mediaDecodingStopped())
        return -1;
    return QFile::readData(data, maxSize);
}

} // namespace halvern
