#pragma once

#include <QByteArray>

// The reply both code-panel benchmarks time: 1,000 changed files of 200 lines each.
namespace halvern::bench {

constexpr int kFiles = 1000;
constexpr int kLines = 200;

// One file of that reply, before or after the edit; five lines of every file differ.
inline QByteArray sourceFile(int file, bool edited)
{
    QByteArray out;
    for (int line = 0; line < kLines; ++line) {
        const bool changed = edited && line % 40 == 7;
        out += "    value_" + QByteArray::number(file) + "_" + QByteArray::number(line)
            + (changed ? " = compute(next, other);  // edited\n" : " = compute(previous, other);\n");
    }
    return out;
}

} // namespace halvern::bench
