#pragma once

#include "settings/providers/ProviderEditorModel.h"
#include "settings/providers/ProviderListModel.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace halvern {

class ModelContext;

// Sample providers in a private in-memory store with an in-memory keychain, for reviewing the
// provider screens (tools/screenshot Halvern.Settings/ProvidersPreview). Never used by the app.
class SettingsPreviewData : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    // Handed to QML as a plain object: the engine casts it to the property's type.
    Q_INVOKABLE QObject *providerList();
    // A new provider's editor after a Save refused for its base address.
    Q_INVOKABLE QObject *editorWithError();

private:
    std::shared_ptr<ModelContext> context();
    std::shared_ptr<ModelContext> m_context;
};

} // namespace halvern
