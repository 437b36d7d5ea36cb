#include "FuzzSupport.h"

#include "roleplay/cards/RoleplayCardImport.h"

using namespace halvern;

// Character cards from a picked file (PNG or JSON) or pasted text: every input gives candidates
// or the importer's own error, never a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = halvern::fuzz::bytes(data, size);
    const QString user = QStringLiteral("Ren");
    try {
        for (const RoleplayCardImport::Candidate &candidate : RoleplayCardImport::candidatesFromFile(bytes, user))
            (void)candidate.card.openingMessage();
    } catch (const RoleplayCardImport::ImportError &) {
    }
    try {
        (void)RoleplayCardImport::candidatesFromText(QString::fromUtf8(bytes), user);
    } catch (const RoleplayCardImport::ImportError &) {
    }
    return 0;
}
