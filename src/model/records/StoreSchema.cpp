/*
 * Builds the store's schema once, on the first call, from the descriptors of the five record
 * types.
 */
#include "model/records/StoreSchema.h"

#include "model/records/ConversationRecord.h"
#include "model/records/GeneratedMediaRecord.h"
#include "model/records/MessageRecord.h"
#include "model/records/PersonaRecord.h"
#include "model/records/ProviderRecord.h"

namespace halvern {

const Schema &storeSchema()
{
    // Holds pointers to the descriptors, which stay valid because each entity() returns a static
    // object.
    static const Schema schema{
        1,
        {
            &ProviderRecord::entity(),
            &ConversationRecord::entity(),
            &MessageRecord::entity(),
            &GeneratedMediaRecord::entity(),
            &PersonaRecord::entity(),
        },
    };
    return schema;
}

} // namespace halvern
