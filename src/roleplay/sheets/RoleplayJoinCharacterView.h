#pragma once

#include "roleplay/RoleCard.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace halvern {

class RoleplayRolePicker;
class RoleplayStore;
class RoleplayStory;

// The join sheet of a running story: which library characters can still join, the one chosen,
// why it turns up, and the save of the extended cast. QML lays it out. Main thread.
class RoleplayJoinCharacterView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the story screen")
    Q_MOC_INCLUDE("roleplay/setup/RoleplayRolePicker.h")
    Q_PROPERTY(QString selectedID READ selectedIDText WRITE setSelectedIDText NOTIFY changed)
    Q_PROPERTY(QString reason READ reason WRITE setReason NOTIFY changed)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool isFull READ isFull NOTIFY changed)
    Q_PROPERTY(bool hasAvailableRoles READ hasAvailableRoles NOTIFY changed)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
    Q_PROPERTY(bool canJoin READ canJoin NOTIFY changed)
    // {name, description, avatar} of the chosen character while it is offered; empty otherwise.
    Q_PROPERTY(QVariantMap selectedRole READ selectedRole NOTIFY changed)
    Q_PROPERTY(RoleplayRolePicker *picker READ picker CONSTANT)

public:
    static constexpr int castLimit = 8;

    RoleplayJoinCharacterView(RoleplayStory &story, RoleplayStore &store, QObject *parent = nullptr);

    std::optional<QString> selectedID() const { return m_selectedID; }
    void setSelectedID(const std::optional<QString> &id);
    QString selectedIDText() const { return m_selectedID.value_or(QString()); }
    void setSelectedIDText(const QString &id) { setSelectedID(id.isEmpty() ? std::nullopt : std::optional(id)); }
    QString reason() const { return m_reason; }
    void setReason(const QString &reason);
    bool isSaving() const { return m_isSaving; }
    std::optional<QString> error() const { return m_errorText; }
    QString errorText() const { return m_errorText.value_or(QString()); }

    // Library characters not yet in the story, in the library's order.
    QList<RoleCard> availableRoles() const;
    bool hasAvailableRoles() const { return !availableRoles().isEmpty(); }
    bool isFull() const;
    // The chosen character is still offered.
    bool hasSelection() const;
    // A choice, no save running, an idle story and its record loaded (a cast built from nothing
    // would replace the stored one).
    bool canJoin() const;
    QVariantMap selectedRole() const;
    RoleplayRolePicker *picker() const { return m_picker; }

    // Loads the library when it never was.
    QCoro::Task<> appear();
    Q_INVOKABLE void runAppear();
    QCoro::Task<> join();
    Q_INVOKABLE void runJoin();
    // A character made in the editor from this sheet: chosen, not yet joined.
    Q_INVOKABLE void characterCreated(const QString &roleID);

signals:
    void changed();
    void closeRequested();

private:
    void syncPicker();

    QPointer<RoleplayStory> m_story;
    RoleplayStore &m_store;
    std::optional<QString> m_selectedID;
    QString m_reason;
    bool m_isSaving = false;
    std::optional<QString> m_errorText;
    RoleplayRolePicker *m_picker;
};

} // namespace halvern
