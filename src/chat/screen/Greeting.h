#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace halvern {

class AccountStore;
class ChatView;

// The key of the greeting for an hour of the day (0 to 23): morning from 5, afternoon from
// 12, evening from 18 through the night.
QString greetingKey(int hour);

// The greeting for the hour, with the user's name when one is given and not empty. The name is
// only ever an argument of the format, never a format itself.
QString greetingText(int hour, const std::optional<QString> &username);

// The start page's greeting: the hour of the screen's clock and the signed-in user's name,
// followed through the account store and the display language.
class GreetingModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ChatView.h")
    Q_PROPERTY(halvern::ChatView *view READ view WRITE setView NOTIFY textChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)

public:
    explicit GreetingModel(QObject *parent = nullptr);

    ChatView *view() const { return m_view; }
    void setView(ChatView *view);
    // The shared store unless a test hands its own.
    void setAccountStore(AccountStore *store);
    // Computed on every read, so a redraw picks up a new hour.
    QString text() const;

signals:
    void textChanged();

private:
    QPointer<ChatView> m_view;
    QPointer<AccountStore> m_account;
};

} // namespace halvern
