/*
 * Supplies a fixed pool of short sample messages through one accessor, which builds the list once
 * and then hands the same read-only list to each caller.
 */
#pragma once

#include <QStringList>

namespace halvern::bench {

// Plain sentences of the kind people and models write in a chat, for filling benchmark stores.
inline const QStringList &englishSentences()
{
    // Built on the first call, under the language's guard against concurrent first calls; as the
    // function is inline, all sources including this header share one list.
    static const QStringList list{
        QStringLiteral("The build failed because the linker could not find the library."),
        QStringLiteral("Try running the tests again with the verbose flag set."),
        QStringLiteral("Here is a shorter version of the function that keeps the same behaviour."),
        QStringLiteral("Could you explain why the cache is invalidated on every request?"),
        QStringLiteral("The recipe needs two eggs, a cup of flour and a pinch of salt."),
        QStringLiteral("Paris is the capital of France and its largest city."),
        QStringLiteral("I would start with a simple prototype and measure before optimising."),
        QStringLiteral("How does the loader merge the files in `config/`?"),
        QStringLiteral("My query returns duplicate rows when I join the orders table."),
        QStringLiteral("Please summarise this article in three short paragraphs."),
        QStringLiteral("Why does the window flicker when I resize it quickly?"),
        QStringLiteral("Write a haiku about autumn leaves and a quiet river."),
    };
    // A reference, so calls copy nothing; it stays valid until static objects are destroyed at
    // exit.
    return list;
}

} // namespace halvern::bench
