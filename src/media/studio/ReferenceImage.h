#pragma once

#include <QImage>
#include <QString>
#include <QUuid>

#include <optional>

namespace halvern {

// One uploaded reference image: the service's attachment id and a small picture of it. Two
// values are the same image exactly when their ids are equal, whatever else they hold.
struct ReferenceImage {
    QUuid id;
    QString attachmentID;
    std::optional<QImage> thumbnail; // at most 300 px on its longer side; none when making it failed

    friend bool operator==(const ReferenceImage &a, const ReferenceImage &b) { return a.id == b.id; }
};

inline size_t qHash(const ReferenceImage &image, size_t seed = 0)
{
    return qHash(image.id, seed);
}

} // namespace halvern
