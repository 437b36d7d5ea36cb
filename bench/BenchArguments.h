#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace halvern::bench {

// The comma-separated numbers after `name` on a benchmark's command line ("--sizes 50,200"),
// or `fallback` when it is not given.
inline QList<int> numbers(const QStringList &args, const QString &name, const QList<int> &fallback)
{
    const qsizetype at = args.indexOf(name);
    if (at < 0 || at + 1 >= args.size())
        return fallback;
    QList<int> out;
    for (const QString &part : args.at(at + 1).split(u','))
        out << part.toInt();
    return out;
}

// The middle of the figures (the upper one of an even count), or -1 for none.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace halvern::bench
