/*
 * Supplies a ready-made persona list for previews. The first call creates an in-memory context and
 * saves three samples into it; later calls reuse that context and just wrap it in a new list
 * model. Models handed out by the same object therefore share their records, and a deletion in one
 * shows in the others.
 */
#include "settings/pages/PersonaPreviewData.h"

#include "model/records/PersonaRecord.h"
#include "model/records/StoreSchema.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "settings/pages/PersonaLibraryModel.h"

#include <QQmlEngine>
#include <QUuid>

namespace halvern {

QObject *PersonaPreviewData::personaLibrary()
{
    // Seeding hangs on the missing context, so a second call does not add the samples again.
    if (!m_context) {
        m_context = ModelContainer::inMemory(storeSchema())->mainContext();
        const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'760'000'000'000);
        const struct {
            const char *name;
            const char *details;
            const char *prompt;
        } samples[] = {
            {"Code reviewer", "Reads diffs for bugs, naming and missing tests",
             "You are a careful senior engineer reviewing a change."},
            {"Travel planner", "",
             "You plan trips day by day: transport, places to stay, what to see, with rough costs and the time "
             "each leg takes. Ask about the budget and the season first, then propose two alternatives."},
            {"Translator", "Between English, German and Japanese", "Translate faithfully; keep the register."},
        };
        int order = 0;
        for (const auto &s : samples) {
            // Creation times lie one second apart, at start, start + 1 s and start + 2 s, because
            // the list sorts by them; equal times would leave the order open.
            m_context->insert(std::make_unique<PersonaRecord>(QUuid::createUuid(), QString::fromUtf8(s.name),
                                                              QString::fromUtf8(s.details), QString::fromUtf8(s.prompt),
                                                              start.addSecs(order++)));
        }
        m_context->save();
    }
    auto *model = new PersonaLibraryModel(m_context);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
    return model;
}

} // namespace halvern
