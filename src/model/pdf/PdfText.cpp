/*
 * Finds the PDF reader's library, resolves its C function by name and calls it with a callback
 * that collects each page's text. The function pointer is looked up once and shared by later
 * calls.
 */
#include "model/pdf/PdfText.h"

#include "model/pdf/PdfModuleLocation.h"
#include "model/pdf/PdfTextModule.h"
#include "platform/log/Log.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibrary>

namespace halvern {

namespace {

// Where an installed application keeps the library, then where this build made it.
QStringList moduleCandidates()
{
    QStringList candidates;
    if (QCoreApplication::instance())
        candidates << QCoreApplication::applicationDirPath() + u'/' + QString::fromUtf8(pdfModuleFromProgram);
    candidates << QString::fromUtf8(pdfModuleBuilt);
    return candidates;
}

HalvernPdfPageTexts loadPageTexts()
{
    QStringList failures;
    for (const QString &file : moduleCandidates()) {
        if (!QFile::exists(file))
            continue;
        // The library stays loaded for the rest of the run: QLibrary does not unload it.
        QLibrary library(file);
        if (auto function = reinterpret_cast<HalvernPdfPageTexts>(library.resolve(HALVERN_PDF_PAGE_TEXTS_SYMBOL)))
            return function;
        // A file that exists but does not load or lacks the symbol is noted, and the next
        // candidate is tried.
        failures << library.errorString();
    }
    qCWarning(persistenceLog).noquote() << "The PDF reader could not be loaded:"
                                        << (failures.isEmpty() ? QStringLiteral("no library found") : failures.join(u"; "));
    return nullptr;
}

} // namespace

std::optional<QStringList> pdfPageTexts(const QString &path)
{
    // Initialised once, even with concurrent first calls; a failed load is remembered too, so it
    // is not tried again in this process.
    static const HalvernPdfPageTexts pageTexts = loadPageTexts();
    if (!pageTexts)
        return std::nullopt;
    QStringList pages;
    // Captures nothing, so it converts to a plain function pointer; the list travels through the
    // context argument.
    const auto sink = [](void *context, const char *utf8, std::size_t size) {
        static_cast<QStringList *>(context)->append(QString::fromUtf8(utf8, qsizetype(size)));
    };
    // A result of 0 discards any pages already collected.
    if (!pageTexts(QFile::encodeName(path).constData(), sink, &pages))
        return std::nullopt;
    return pages;
}

} // namespace halvern
