#pragma once

#include <QByteArray>

namespace halvern {

// libplist reads and frees a property list one stack frame per level of nesting: a file of a few
// hundred kilobytes of nested arrays overflows the stack inside it. A property list is therefore
// measured before libplist sees it, by a scan that neither recurses nor builds the tree.

// Levels of arrays and dictionaries inside one another that a property list may have.
inline constexpr int maxPropertyListDepth = 1024;
// Objects a binary property list may expand to. libplist copies an object once for every
// reference to it, so a few hundred bytes of arrays that share their elements expand past any
// memory; a preferences file holds a few thousand.
inline constexpr quint64 maxPropertyListObjects = 1'000'000;

// Whether `bytes` (an XML or a binary property list) nests arrays, dictionaries and sets at most
// `limit` levels deep. An XML list is judged by its <array> and <dict> tags outside comments and
// character data. A binary list is walked through its object table, each object once; one whose
// table cannot be walked (offsets or references out of range, a reference loop) or whose
// dictionary keys hold a NUL (libplist stops the process with an assertion on those) is refused
// too, as libplist may not read it safely either, and so is one that expands past
// maxPropertyListObjects objects.
bool propertyListDepthWithin(const QByteArray &bytes, int limit = maxPropertyListDepth);

} // namespace halvern
