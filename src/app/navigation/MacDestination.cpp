/*
 * Hashes a destination by its case and, for conversations and stories, by the id carried, so equal
 * destinations hash alike.
 */
#include "app/navigation/MacDestination.h"

#include <QHashFunctions>

namespace halvern {

std::size_t MacDestination::hash() const
{
    std::size_t seed = ::qHash(int(m_kind));
    switch (m_kind) {
    case Kind::conversation:
        return ::qHashMulti(seed, m_conversationID);
    case Kind::story:
        return ::qHashMulti(seed, m_storyID);
    default:
        return seed;
    }
}

} // namespace halvern
