#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace halvern {

// The text of each page of the PDF at `path`, in order (pages without text included, as
// poppler gives them); nullopt for a file that is not a readable, unlocked PDF, or when the
// PDF reader's library cannot be loaded. The library is loaded by the first call.
std::optional<QStringList> pdfPageTexts(const QString &path);

} // namespace halvern
