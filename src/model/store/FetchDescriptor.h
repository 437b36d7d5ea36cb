#pragma once

#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

namespace halvern {

class Record;

// What a fetch selects, in terms of column indices of one entity. Values are compared as the
// column's type; Equal and NotEqual treat "absent" as a value, the ordering operators never
// match an absent value. FoldedContains (text columns) matches when the column's text contains
// the value's, ignoring case and diacritics; it never matches an absent value. Conditions are
// joined with AND.
struct FetchDescriptor {
    enum class Op { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual, FoldedContains };
    struct Condition {
        int column;
        Op op;
        QVariant value; // invalid = absent
    };
    struct SortKey {
        int column;
        bool ascending = true; // absent values sort first
    };

    std::vector<Condition> where;
    std::vector<SortKey> sortBy;
    std::optional<int> limit;
    // A further test applied in memory after the conditions, for what SQL cannot say.
    std::function<bool(const Record &)> filter;

    FetchDescriptor &whereEqual(int column, QVariant value)
    {
        where.push_back({column, Op::Equal, std::move(value)});
        return *this;
    }
    FetchDescriptor &whereOp(int column, Op op, QVariant value)
    {
        where.push_back({column, op, std::move(value)});
        return *this;
    }
    FetchDescriptor &sorted(int column, bool ascending = true)
    {
        sortBy.push_back({column, ascending});
        return *this;
    }
};

} // namespace halvern
