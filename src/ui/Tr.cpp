/*
 * Passes QML's requests for texts on to the localisation functions. When the observer reports a
 * new language, revisionChanged makes bindings that read the revision run again.
 */
#include "ui/Tr.h"

#include "platform/i18n/Localization.h"

#include <QQmlEngine>

namespace halvern {

Tr::Tr()
{
    connect(&LanguageObserver::shared(), &LanguageObserver::languageChanged, this, &Tr::revisionChanged);
}

Tr *Tr::create(QQmlEngine *, QJSEngine *)
{
    static Tr *instance = new Tr;
    QQmlEngine::setObjectOwnership(instance, QQmlEngine::CppOwnership);
    return instance;
}

int Tr::revision() const
{
    return LanguageObserver::shared().revision();
}

QString Tr::languageCode() const
{
    return currentLanguageCode();
}

QString Tr::t(const QString &key, int) const
{
    // The unnamed argument is not used here; reading it in the binding is what creates the
    // dependency.
    return localized(key);
}

QString Tr::format(const QString &key, const QVariantList &args, int) const
{
    return localizedFormat(key, args);
}

} // namespace halvern
