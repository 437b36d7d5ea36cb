#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace halvern {

class ModelContext;

// Sample personas in a private in-memory store, for reviewing the persona page
// (tools/screenshot Halvern.Settings/PersonaLibraryPreview). Never used by the app.
class PersonaPreviewData : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    // Handed to QML as a plain object: the engine casts it to the property's type.
    Q_INVOKABLE QObject *personaLibrary();

private:
    std::shared_ptr<ModelContext> m_context;
};

} // namespace halvern
