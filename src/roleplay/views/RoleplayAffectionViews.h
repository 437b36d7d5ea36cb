#pragma once

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace halvern {

// The affection views' derived texts and colours for QML; stages travel as their raw values
// ("familiar"), and an unknown raw value reads as no stage.
class RoleplayAffectionViews : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor tint READ tint CONSTANT)
    Q_PROPERTY(QColor negativeTint READ negativeTint CONSTANT)
public:
    static RoleplayAffectionViews *create(QQmlEngine *, QJSEngine *) { return new RoleplayAffectionViews; }

    QColor tint() const;
    QColor negativeTint() const;
    Q_INVOKABLE QColor tintOf(int number) const;
    Q_INVOKABLE QString heartSymbol(int number) const;
    Q_INVOKABLE QString deltaText(int delta) const;
    Q_INVOKABLE QString rangeText(int value) const;
    Q_INVOKABLE double progress(int value) const;
    Q_INVOKABLE QString stageOf(int value) const;
    Q_INVOKABLE QString titleKey(const QString &stage) const;
    Q_INVOKABLE QString eventKey(const QString &stage) const;
    // The following stage's raw value; empty after beloved.
    Q_INVOKABLE QString nextStage(const QString &stage) const;
    Q_INVOKABLE int lowerBound(const QString &stage) const;
    Q_INVOKABLE bool isColdStage(const QString &stage) const;
    Q_INVOKABLE bool unlocksPortrait(const QString &newStage, int delta) const;
    // One row per stage event, in order: {stage, state ("played", "reached", "locked"),
    // eventKey, titleKey}.
    Q_INVOKABLE QVariantList eventRows(const QStringList &played, int affection) const;
};

} // namespace halvern
