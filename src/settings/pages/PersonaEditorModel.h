#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace halvern {

class ModelContext;
class PersonaRecord;

// The persona editor sheet: copies of a persona's name, details and prompt (empty for a new
// one). The record is touched only by a valid save; a failed save keeps the sheet and its
// entry and shows why.
class PersonaEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the persona list")
    Q_PROPERTY(bool isNew READ isNew CONSTANT)
    Q_PROPERTY(QString titleKey READ titleKey CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY entryChanged)
    Q_PROPERTY(QString details READ details WRITE setDetails NOTIFY entryChanged)
    Q_PROPERTY(QString prompt READ prompt WRITE setPrompt NOTIFY entryChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY entryChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)

public:
    // `persona` null: a new persona.
    PersonaEditorModel(std::shared_ptr<ModelContext> context, PersonaRecord *persona, QObject *parent = nullptr);

    bool isNew() const { return m_isNew; }
    QString titleKey() const;
    QString name() const { return m_name; }
    void setName(const QString &name);
    QString details() const { return m_details; }
    void setDetails(const QString &details);
    QString prompt() const { return m_prompt; }
    void setPrompt(const QString &prompt);
    QString errorMessage() const { return m_error; }

    // A name and a prompt with more than white space and line breaks; details are optional.
    static bool isValid(const QString &name, const QString &prompt);
    bool canSave() const { return isValid(m_name, m_prompt); }

    // Writes the entry (name and details trimmed, the prompt as typed) and saves the store.
    // Returns whether it was saved; the sheet closes only then.
    Q_INVOKABLE bool save();
    Q_INVOKABLE void dismissError();

signals:
    void entryChanged();
    void errorMessageChanged();

private:
    void setError(const QString &message);

    std::shared_ptr<ModelContext> m_context;
    QPointer<PersonaRecord> m_persona;
    bool m_isNew;
    QString m_name;
    QString m_details;
    QString m_prompt;
    QString m_error;
};

} // namespace halvern
