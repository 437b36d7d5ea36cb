// The font page's search: one keystroke re-filters the cached family list and refreshes the rows
// the list shows. Measured through the page's model (the real code path) on the installed
// families and on a large desktop's 2,400 families; a plain case-insensitive QString::contains
// over the same names, timed in the same run, is the baseline. Target: under 2 ms per keystroke.

#include "platform/defaults/UserDefaults.h"
#include "settings/pages/FontFamilies.h"
#include "settings/pages/FontSettingsModel.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace halvern;

namespace {

// Names as a desktop with the full Noto collection and a few hundred other families lists them.
QStringList largeDesktopFamilies()
{
    const QStringList collections{"Noto Sans", "Noto Serif", "Source Han", "IBM Plex", "Adobe Garamond",
                                  "Fira", "Libertinus", "DejaVu", "Liberation", "Ubuntu", "Cantarell",
                                  "Roboto", "Open Sans", "Inter", "JetBrains Mono", "Gentium"};
    const QStringList scripts{"Arabic", "Armenian", "Bengali", "CJK JP", "CJK KR", "CJK SC", "CJK TC",
                              "Cherokee", "Devanagari", "Ethiopic", "Georgian", "Gujarati", "Hebrew",
                              "Kannada", "Khmer", "Lao", "Malayalam", "Myanmar", "Oriya", "Sinhala",
                              "Tamil", "Telugu", "Thai", "Tibetan", "Display", "Mono", "Condensed",
                              "SemiCondensed", "Extra Light", "Medium", "Black", "Rounded", "Émoji",
                              "Math", "Symbols", "Symbols 2", "Mongolian", "Nko", "Ol Chiki", "Osage",
                              "Runic", "Syriac", "Tifinagh", "Vai", "Yi", "Adlam", "Balinese",
                              "Batak", "Buginese", "Javanese"};
    QStringList names;
    int variant = 0;
    while (names.size() < 2400) {
        for (const QString &collection : collections)
            for (const QString &script : scripts) {
                names << QStringLiteral("%1 %2%3").arg(collection, script,
                                                       variant ? QStringLiteral(" %1").arg(variant) : QString());
                if (names.size() == 2400)
                    return names;
            }
        ++variant;
    }
    return names;
}

// The keystrokes of typing "noto sans tamil", then deleting back to empty, one query each.
QStringList typingAndDeleting()
{
    const QString typed = QStringLiteral("noto sans tamil");
    QStringList queries;
    for (qsizetype i = 1; i <= typed.size(); ++i)
        queries << typed.left(i);
    for (qsizetype i = typed.size() - 1; i >= 0; --i)
        queries << typed.left(i);
    return queries;
}

const FontFamilyIndex &largeIndex()
{
    static const FontFamilyIndex index = FontFamilyIndex::fromPlatformNames(largeDesktopFamilies());
    return index;
}

void runKeystrokes(benchmark::State &state, const FontFamilyIndex &index)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    FontSettingsModel model(defaults, index);
    const QStringList queries = typingAndDeleting();
    qsizetype next = 0;
    for (auto _ : state) {
        model.setQuery(queries.at(next));
        benchmark::DoNotOptimize(model.rows()->count());
        next = (next + 1) % queries.size();
    }
    state.counters["families"] = double(index.families().size());
}

void BM_KeystrokeInstalledFamilies(benchmark::State &state)
{
    runKeystrokes(state, installedFontFamilies());
}
BENCHMARK(BM_KeystrokeInstalledFamilies)->Unit(benchmark::kMicrosecond);

void BM_KeystrokeLargeDesktop(benchmark::State &state)
{
    runKeystrokes(state, largeIndex());
}
BENCHMARK(BM_KeystrokeLargeDesktop)->Unit(benchmark::kMicrosecond);

// Baseline: the cheapest plausible filter, case-insensitive QString::contains, no folding.
void BM_BaselinePlainContainsLargeDesktop(benchmark::State &state)
{
    const QStringList &families = largeIndex().families();
    const QStringList queries = typingAndDeleting();
    qsizetype next = 0;
    for (auto _ : state) {
        QStringList kept;
        const QString query = queries.at(next).trimmed();
        for (const QString &family : families)
            if (family.contains(query, Qt::CaseInsensitive))
                kept << family;
        benchmark::DoNotOptimize(kept.size());
        next = (next + 1) % queries.size();
    }
}
BENCHMARK(BM_BaselinePlainContainsLargeDesktop)->Unit(benchmark::kMicrosecond);

// The one-time cost the first page pays: enumerate and sort the installed families.
void BM_FamilyListOnce(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(FontFamilyIndex::fromPlatformNames(largeDesktopFamilies()).families().size());
}
BENCHMARK(BM_FamilyListOnce)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
