/*
 * Turns both sides of a changed file into strings that can be compared, and gives up on the pair
 * as soon as one side fails the size check or the decoding.
 */
#include "TextDecoding.h"

#include "agent/codetools/FileText.h"

namespace halvern {

std::optional<std::pair<QString, QString>> decodedTexts(const std::optional<QByteArray> &oldData,
                                                        const std::optional<QByteArray> &newData)
{
    const QByteArray oldBytes = oldData.value_or(QByteArray());
    const QByteArray newBytes = newData.value_or(QByteArray());
    // Checked before decoding, so an oversized side costs no conversion; exactly 2,000,000 bytes
    // still passes.
    if (oldBytes.size() > kMaxComparedTextBytes || newBytes.size() > kMaxComparedTextBytes)
        return std::nullopt;
    auto oldText = CodeTools::decodeUtf8Strict(oldBytes);
    auto newText = CodeTools::decodeUtf8Strict(newBytes);
    if (!oldText || !newText)
        return std::nullopt;
    return std::pair{std::move(*oldText), std::move(*newText)};
}

} // namespace halvern
