#include "model/spaces/PropertyListDepth.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace halvern {

namespace {

bool xmlDepthWithin(const QByteArray &bytes, int limit)
{
    int depth = 0;
    qsizetype at = 0;
    const auto skipPast = [&](const char *end, qsizetype from) {
        const qsizetype found = bytes.indexOf(end, from);
        return found < 0 ? bytes.size() : found + qsizetype(qstrlen(end));
    };
    while ((at = bytes.indexOf('<', at)) >= 0) {
        const QByteArrayView rest = QByteArrayView(bytes).sliced(at);
        if (rest.startsWith("<!--")) {
            at = skipPast("-->", at + 4);
            continue;
        }
        if (rest.startsWith("<![CDATA[")) {
            at = skipPast("]]>", at + 9);
            continue;
        }
        const qsizetype close = bytes.indexOf('>', at);
        if (close < 0)
            break;
        const bool closing = rest.size() > 1 && rest[1] == '/';
        const qsizetype nameStart = at + 1 + (closing ? 1 : 0);
        qsizetype nameEnd = nameStart;
        while (nameEnd < close && bytes[nameEnd] != '/' && bytes[nameEnd] != ' ' && bytes[nameEnd] != '\t'
               && bytes[nameEnd] != '\r' && bytes[nameEnd] != '\n')
            ++nameEnd;
        const QByteArrayView name = QByteArrayView(bytes).sliced(nameStart, nameEnd - nameStart);
        if (name == "array" || name == "dict") {
            if (closing)
                --depth;
            else if (bytes[close - 1] != '/' && ++depth > limit)
                return false;
        }
        at = close + 1;
    }
    return true;
}

// The binary layout: "bplist00", the objects, a table of their offsets, and a 32-byte trailer
// with the sizes of offsets and references, the object count, the top object and the table's
// offset, all big-endian.
class BinaryList {
public:
    explicit BinaryList(const QByteArray &bytes) : m_bytes(bytes) {}

    bool readTrailer()
    {
        const qsizetype size = m_bytes.size();
        if (size < 8 + 32)
            return false;
        const qsizetype trailer = size - 32;
        m_offsetSize = quint8(m_bytes[trailer + 6]);
        m_refSize = quint8(m_bytes[trailer + 7]);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
            return false;
        m_count = number(trailer + 8, 8);
        m_top = number(trailer + 16, 8);
        m_table = number(trailer + 24, 8);
        m_end = quint64(trailer);
        // Every object takes at least one byte before the table.
        return m_count > 0 && m_count <= m_end && m_top < m_count && m_table >= 8 && m_table <= m_end
            && (m_end - m_table) / m_offsetSize >= m_count;
    }

    quint64 count() const { return m_count; }
    quint64 top() const { return m_top; }

    // The references an object holds: for an array or a set its elements, for a dictionary its
    // keys and values; none for anything else. Nothing when the object cannot be read.
    struct References {
        quint64 at = 0;
        quint64 count = 0;
        bool container = false;
        quint64 keys = 0; // the first references of a dictionary name its keys
    };
    std::optional<References> referencesOf(quint64 object) const
    {
        const quint64 offset = number(qsizetype(m_table + object * m_offsetSize), m_offsetSize);
        if (offset < 8 || offset >= m_table)
            return std::nullopt;
        const quint8 marker = quint8(m_bytes[qsizetype(offset)]);
        const int type = marker >> 4;
        if (type != 0xA && type != 0xB && type != 0xC && type != 0xD)
            return References{};
        quint64 items = marker & 0x0F;
        quint64 at = offset + 1;
        if (items == 0x0F) {
            if (at >= m_table)
                return std::nullopt;
            const quint8 sizeMarker = quint8(m_bytes[qsizetype(at)]);
            if ((sizeMarker >> 4) != 0x1 || (sizeMarker & 0x0F) > 3)
                return std::nullopt;
            const quint64 width = quint64(1) << (sizeMarker & 0x0F);
            if (at + 1 + width > m_table)
                return std::nullopt;
            items = number(qsizetype(at + 1), int(width));
            at += 1 + width;
        }
        const quint64 refs = type == 0xD ? items * 2 : items;
        if (items > m_end || refs > (m_end - at) / m_refSize)
            return std::nullopt;
        return References{at, refs, true, type == 0xD ? items : 0};
    }

    // Whether the object is a string (ASCII or UTF-16) holding a NUL: libplist stops with an
    // assertion when such a string is read back as a dictionary key.
    bool isStringWithNul(quint64 object) const
    {
        const quint64 offset = number(qsizetype(m_table + object * m_offsetSize), m_offsetSize);
        if (offset < 8 || offset >= m_table)
            return false;
        const quint8 marker = quint8(m_bytes[qsizetype(offset)]);
        const int type = marker >> 4;
        if (type != 0x5 && type != 0x6)
            return false;
        quint64 units = marker & 0x0F;
        quint64 at = offset + 1;
        if (units == 0x0F) {
            if (at >= m_table)
                return true;
            const quint8 sizeMarker = quint8(m_bytes[qsizetype(at)]);
            if ((sizeMarker >> 4) != 0x1 || (sizeMarker & 0x0F) > 3)
                return true;
            const quint64 width = quint64(1) << (sizeMarker & 0x0F);
            if (at + 1 + width > m_table)
                return true;
            units = number(qsizetype(at + 1), int(width));
            at += 1 + width;
        }
        const quint64 unitBytes = type == 0x6 ? 2 : 1;
        if (units > (m_table - at) / unitBytes)
            return true; // cut short: not a string libplist reads either
        for (quint64 i = 0; i < units; ++i) {
            const qsizetype unit = qsizetype(at + i * unitBytes);
            if (m_bytes[unit] == '\0' && (unitBytes == 1 || m_bytes[unit + 1] == '\0'))
                return true;
        }
        return false;
    }

    std::optional<quint64> reference(const References &refs, quint64 index) const
    {
        const quint64 target = number(qsizetype(refs.at + index * m_refSize), m_refSize);
        return target < m_count ? std::optional(target) : std::nullopt;
    }

private:
    quint64 number(qsizetype at, int width) const
    {
        quint64 value = 0;
        for (int i = 0; i < width; ++i)
            value = (value << 8) | quint8(m_bytes[at + i]);
        return value;
    }

    const QByteArray &m_bytes;
    int m_offsetSize = 0;
    int m_refSize = 0;
    quint64 m_count = 0;
    quint64 m_top = 0;
    quint64 m_table = 0;
    quint64 m_end = 0;
};

// The longest chain of containers from the top object, each object measured once (a list may
// refer to one object from many places), with an explicit stack bounded by the limit.
bool binaryDepthWithin(const QByteArray &bytes, int limit)
{
    BinaryList list(bytes);
    if (!list.readTrailer())
        return false;
    // Per object: 0 not measured yet, `open` while its children are measured, else its levels + 1.
    constexpr quint16 unknown = 0;
    constexpr quint16 open = 0xFFFF;
    std::vector<quint16> measured(size_t(list.count()), unknown);
    // Per object: the objects libplist makes of it, which copies every object as often as it is
    // referred to. Counted with saturation just past the bound.
    std::vector<quint64> expanded(size_t(list.count()), 0);
    const auto added = [](quint64 a, quint64 b) { return std::min(a + b, maxPropertyListObjects + 1); };
    struct Frame {
        quint64 object;
        BinaryList::References refs;
        quint64 next = 0;
        int deepest = 0;     // levels of the deepest child measured so far
        quint64 objects = 1; // this object and its children's expansions so far
    };
    std::vector<Frame> stack;
    // Measures a leaf or a known object at once (into `levels`), or opens a container.
    const auto visit = [&](quint64 object, int &levels, quint64 &objects) {
        const quint16 known = measured[size_t(object)];
        if (known == open)
            return false; // a loop
        if (known != unknown) {
            levels = std::max(levels, known - 1);
            objects = added(objects, expanded[size_t(object)]);
            return true;
        }
        const std::optional<BinaryList::References> refs = list.referencesOf(object);
        if (!refs)
            return false;
        if (!refs->container) {
            measured[size_t(object)] = 1;
            expanded[size_t(object)] = 1;
            objects = added(objects, 1);
            return true;
        }
        if (int(stack.size()) >= limit)
            return false;
        measured[size_t(object)] = open;
        stack.push_back(Frame{object, *refs});
        return true;
    };
    int topLevels = 0;
    quint64 topObjects = 0;
    if (!visit(list.top(), topLevels, topObjects))
        return false;
    while (!stack.empty()) {
        const size_t at = stack.size() - 1;
        if (stack[at].next == stack[at].refs.count) {
            const int levels = stack[at].deepest + 1;
            const quint64 objects = stack[at].objects;
            measured[size_t(stack[at].object)] = quint16(levels + 1);
            expanded[size_t(stack[at].object)] = objects;
            stack.pop_back();
            if (objects > maxPropertyListObjects)
                return false;
            if (!stack.empty()) {
                stack.back().deepest = std::max(stack.back().deepest, levels);
                stack.back().objects = added(stack.back().objects, objects);
            }
            continue;
        }
        const bool key = stack[at].next < stack[at].refs.keys;
        const std::optional<quint64> child = list.reference(stack[at].refs, stack[at].next++);
        if (!child || (key && list.isStringWithNul(*child)))
            return false;
        // A leaf or a measured child counts at once; an opened container when it is finished.
        int childLevels = 0;
        if (!visit(*child, childLevels, stack[at].objects))
            return false;
        stack[at].deepest = std::max(stack[at].deepest, childLevels);
        if (stack[at].objects > maxPropertyListObjects)
            return false;
    }
    return true;
}

} // namespace

bool propertyListDepthWithin(const QByteArray &bytes, int limit)
{
    if (bytes.startsWith("bplist00"))
        return binaryDepthWithin(bytes, limit);
    return xmlDepthWithin(bytes, limit);
}

} // namespace halvern
