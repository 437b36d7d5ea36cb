#include "FuzzSupport.h"

#include "roleplay/RoleCard.h"
#include "roleplay/RoleplayParticipant.h"
#include "roleplay/RoleplaySession.h"
#include "roleplay/RoleplayStreamEvent.h"

using namespace halvern;

namespace {

template<typename Record>
void readRecord(const JSONObject &object)
{
    const std::optional<Record> record = Record::decode(object);
    if (!record)
        halvern::fuzz::broken("an object did not decode as a record");
    const Record copy = *record;
    if (!(copy == *record) || qHash(copy) != qHash(*record))
        halvern::fuzz::broken("a copied record differs from its original");
    (void)copy.id();
}

} // namespace

// The service's answers: a body read as a JSON object (empty when it is not one) becomes each
// kind of record, which is copied, compared, hashed, read and written back; every line is also
// read as a story stream line. Nothing crashes, whatever the bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = halvern::fuzz::bytes(data, size);
    const JSONObject object = RoleplayJSON::decodeObject(bytes);
    readRecord<RoleCard>(object);
    readRecord<RoleplaySession>(object);
    readRecord<RoleplayMessage>(object);
    readRecord<RoleplayParticipant>(object);

    const RoleCard card(object);
    (void)card.name();
    (void)card.gender();
    (void)card.references();
    (void)card.openingMessage();
    const RoleplaySession story(object);
    (void)story.updatedAt();
    (void)story.roleplayConfig();
    const RoleplayMessage message(object);
    (void)message.createdAt();
    (void)message.alternativeIndex();
    (void)message.alternatives();
    try {
        (void)card.requestBody();
        const QByteArray written = RoleplayJSON::encode(object);
        if (RoleplayJSON::decodeObject(written) != RoleplayJSON::normalized(object))
            halvern::fuzz::broken("a written record reads back as another value");
    } catch (const JSONEncodingError &) {
    }

    for (const QByteArray &line : bytes.split('\n'))
        (void)RoleplayStreamEvent::parse(QString::fromUtf8(line));
    return 0;
}
