#pragma once

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace halvern {

// Localised texts for QML. Bindings pass `Tr.revision` as the last argument,
//   text: Tr.t("chat.stopped", Tr.revision)
// so they are evaluated again when "app_language" changes.
class Tr : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(QString languageCode READ languageCode NOTIFY revisionChanged)
public:
    static Tr *create(QQmlEngine *, QJSEngine *);

    int revision() const;
    QString languageCode() const;
    Q_INVOKABLE QString t(const QString &key, int revision = 0) const;
    Q_INVOKABLE QString format(const QString &key, const QVariantList &args, int revision = 0) const;

signals:
    void revisionChanged();

private:
    Tr();
};

} // namespace halvern
