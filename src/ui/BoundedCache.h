#pragma once

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <list>
#include <memory>

namespace halvern {

// An in-memory cache with a count limit and a total-cost limit. When either is exceeded the
// least recently used entries leave; an entry that alone costs more than the limit is not kept.
// Values are shared and immutable, so a value handed out stays valid after its eviction.
// Thread-safe.
template<typename Key, typename Value>
class BoundedCache {
public:
    BoundedCache(qsizetype countLimit, qint64 costLimit) : m_countLimit(countLimit), m_costLimit(costLimit) {}

    std::shared_ptr<const Value> find(const Key &key)
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_index.constFind(key);
        if (it == m_index.constEnd())
            return nullptr;
        m_entries.splice(m_entries.begin(), m_entries, it.value());
        return it.value()->value;
    }

    bool contains(const Key &key) const
    {
        QMutexLocker lock(&m_mutex);
        return m_index.contains(key);
    }

    void insert(const Key &key, std::shared_ptr<const Value> value, qint64 cost)
    {
        QMutexLocker lock(&m_mutex);
        if (const auto it = m_index.constFind(key); it != m_index.constEnd()) {
            m_cost -= it.value()->cost;
            m_entries.erase(it.value());
            m_index.erase(it);
        }
        if (cost > m_costLimit)
            return;
        m_entries.push_front({key, std::move(value), cost});
        m_index.insert(key, m_entries.begin());
        m_cost += cost;
        while (qsizetype(m_entries.size()) > m_countLimit || m_cost > m_costLimit) {
            const Entry &last = m_entries.back();
            m_cost -= last.cost;
            m_index.remove(last.key);
            m_entries.pop_back();
        }
    }

    qsizetype count() const
    {
        QMutexLocker lock(&m_mutex);
        return qsizetype(m_entries.size());
    }

    qint64 totalCost() const
    {
        QMutexLocker lock(&m_mutex);
        return m_cost;
    }

    qsizetype countLimit() const { return m_countLimit; }
    qint64 costLimit() const { return m_costLimit; }

    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_entries.clear();
        m_index.clear();
        m_cost = 0;
    }

private:
    struct Entry {
        Key key;
        std::shared_ptr<const Value> value;
        qint64 cost;
    };

    mutable QMutex m_mutex;
    std::list<Entry> m_entries; // most recently used first
    QHash<Key, typename std::list<Entry>::iterator> m_index;
    qsizetype m_countLimit;
    qint64 m_costLimit;
    qint64 m_cost = 0;
};

// UTF-8 length of a UTF-16 text, without converting it.
inline qint64 utf8Length(QStringView s)
{
    qint64 n = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s[i].unicode();
        if (u < 0x80)
            n += 1;
        else if (u < 0x800)
            n += 2;
        else if (QChar::isHighSurrogate(u) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode())) {
            n += 4;
            ++i;
        } else
            n += 3;
    }
    return n;
}

} // namespace halvern
