/*
 * Adapts the affection rules and their texts to types QML can hold. Numbers pass straight through
 * to the helpers, while a stage name is first parsed to a Stage, handed to the rule, and written
 * back as a raw value or key. A name that does not parse ends in an empty string, zero or false
 * instead of an error. The object keeps no state, so every answer depends on its arguments alone.
 */
#include "RoleplayAffectionViews.h"

#include "RoleplayAffectionText.h"
#include "roleplay/RoleplayAffection.h"
#include "ui/AffectionTints.h"
#include "ui/IconTable.h"

namespace halvern {

using RoleplayAffection::Stage;

// The property is declared CONSTANT, so a QML binding gets no signal that would make it read the
// colour again.
QColor RoleplayAffectionViews::tint() const
{
    return affectionTint();
}

QColor RoleplayAffectionViews::negativeTint() const
{
    return affectionNegativeTint();
}

QColor RoleplayAffectionViews::tintOf(int number) const
{
    return affectionTintOf(number);
}

QString RoleplayAffectionViews::heartSymbol(int number) const
{
    // Zero counts as not negative and gets the whole heart.
    return number < 0 ? SYMBOL("heart.slash.fill") : SYMBOL("heart.fill");
}

QString RoleplayAffectionViews::deltaText(int delta) const
{
    return RoleplayAffectionText::deltaText(delta);
}

QString RoleplayAffectionViews::rangeText(int value) const
{
    return RoleplayAffectionText::rangeText(value);
}

double RoleplayAffectionViews::progress(int value) const
{
    return RoleplayAffectionText::progressFraction(value);
}

QString RoleplayAffectionViews::stageOf(int value) const
{
    // Goes from number to stage to raw value, the form the stage-taking methods here accept as
    // their argument.
    return RoleplayAffection::rawValue(RoleplayAffection::stage(value));
}

QString RoleplayAffectionViews::titleKey(const QString &stage) const
{
    const auto parsed = RoleplayAffection::stageFromRaw(stage);
    return parsed ? RoleplayAffection::titleKey(*parsed) : QString();
}

QString RoleplayAffectionViews::eventKey(const QString &stage) const
{
    const auto parsed = RoleplayAffection::stageFromRaw(stage);
    return parsed ? RoleplayAffection::eventKey(*parsed) : QString();
}

QString RoleplayAffectionViews::nextStage(const QString &stage) const
{
    const auto parsed = RoleplayAffection::stageFromRaw(stage);
    // Two steps can end without a stage: the name may not parse, or the stage may be beloved. Both
    // reach QML as the same empty string.
    const auto next = parsed ? RoleplayAffectionText::nextStage(*parsed) : std::nullopt;
    return next ? RoleplayAffection::rawValue(*next) : QString();
}

int RoleplayAffectionViews::lowerBound(const QString &stage) const
{
    const auto parsed = RoleplayAffection::stageFromRaw(stage);
    // An unknown stage gives 0, which looks like any other bound, so a caller that must tell the
    // two apart has to check the name itself.
    return parsed ? RoleplayAffection::lowerBound(*parsed) : 0;
}

bool RoleplayAffectionViews::isColdStage(const QString &stage) const
{
    const auto parsed = RoleplayAffection::stageFromRaw(stage);
    return parsed && RoleplayAffectionText::isColdStage(*parsed);
}

bool RoleplayAffectionViews::unlocksPortrait(const QString &newStage, int delta) const
{
    const auto parsed = RoleplayAffection::stageFromRaw(newStage);
    return parsed && RoleplayAffectionText::unlocksPortrait(*parsed, delta);
}

QVariantList RoleplayAffectionViews::eventRows(const QStringList &played, int affection) const
{
    // Names that do not parse are dropped, and the set folds duplicates, so neither adds a row or
    // changes another row's state.
    QSet<Stage> playedStages;
    for (const QString &raw : played)
        if (const auto stage = RoleplayAffection::stageFromRaw(raw))
            playedStages.insert(*stage);
    QVariantList rows;
    // The rows follow eventStages(), not the order of `played`, so the list has the same length
    // and order at any affection.
    for (const Stage stage : RoleplayAffectionText::eventStages()) {
        const auto state = RoleplayAffectionText::eventState(stage, playedStages, affection);
        const QString stateName = state == RoleplayAffectionText::EventState::played    ? QStringLiteral("played")
                                  : state == RoleplayAffectionText::EventState::reached ? QStringLiteral("reached")
                                                                                        : QStringLiteral("locked");
        rows.append(QVariantMap{{QStringLiteral("stage"), RoleplayAffection::rawValue(stage)},
                                {QStringLiteral("state"), stateName},
                                {QStringLiteral("eventKey"), RoleplayAffection::eventKey(stage)},
                                {QStringLiteral("titleKey"), RoleplayAffection::titleKey(stage)}});
    }
    return rows;
}

} // namespace halvern
