/*
 * Gives a persona typed accessors over numbered columns kept by the StoredRecord base, and exposes
 * them as Qt properties with change signals.
 */
#pragma once

#include "model/store/Record.h"

namespace halvern {

// A named, reusable prompt.
class PersonaRecord : public StoredRecord<5> {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString details READ details WRITE setDetails NOTIFY detailsChanged)
    Q_PROPERTY(QString prompt READ prompt WRITE setPrompt NOTIFY promptChanged)
    Q_PROPERTY(QDateTime createdAt READ createdAt WRITE setCreatedAt NOTIFY createdAtChanged)

public:
    // The values index the columns, so their order must match the descriptor in entity(), and
    // their number the 5 in StoredRecord<5>.
    enum Column { Id, Name, Details, Prompt, CreatedAt };

    static const EntityDescriptor &entity();

    PersonaRecord(const QUuid &id, const QString &name, const QString &details, const QString &prompt,
                  const QDateTime &createdAt);

    // The accessors hold no state of their own; each passes its column number to the base.
    QString name() const { return textValue(Name); }
    void setName(const QString &v) { setStoredValue(Name, v); }
    QString details() const { return textValue(Details); }
    void setDetails(const QString &v) { setStoredValue(Details, v); }
    QString prompt() const { return textValue(Prompt); }
    void setPrompt(const QString &v) { setStoredValue(Prompt, v); }
    QDateTime createdAt() const { return dateValue(CreatedAt); }
    void setCreatedAt(const QDateTime &v) { setStoredValue(CreatedAt, v); }

signals:
    void nameChanged();
    void detailsChanged();
    void promptChanged();
    void createdAtChanged();

protected:
    void attributeChanged(int column) override;

private:
    // Private because only make() should yield a persona with a null id.
    PersonaRecord();
    static Record *make();
};

} // namespace halvern
