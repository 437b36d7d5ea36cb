#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace halvern {

class AccountSession;

// The deletion sheet: the consent phrase of the display language, what the user typed, and the
// deletion itself. Submit is possible only when the typed text, trimmed of white space and line
// breaks, is canonically equal to a phrase that is not blank. Main thread.
class AccountDeletionModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the account page.")
    Q_PROPERTY(QString consent READ consent WRITE setConsent NOTIFY consentChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY canSubmitChanged)
    Q_PROPERTY(QString phrase READ phrase NOTIFY languageChanged)
    Q_PROPERTY(QString prompt READ prompt NOTIFY languageChanged)

public:
    explicit AccountDeletionModel(AccountSession &session, QObject *parent = nullptr);
    ~AccountDeletionModel() override;

    QString consent() const { return m_consent; }
    void setConsent(const QString &text);
    bool isWorking() const { return m_isWorking; }
    QString errorMessage() const { return m_errorMessage; }
    bool canSubmit() const;
    // Looked up each time, so a language switch asks for the new language's phrase.
    static QString phrase();
    // "account.delete.typePrompt" filled with the phrase in the display language's locale.
    static QString prompt();

    Q_INVOKABLE void submit();
    // Return in the field: submits when it may, otherwise nothing (no message).
    Q_INVOKABLE void returnPressed();

signals:
    void consentChanged();
    void isWorkingChanged();
    void errorMessageChanged();
    void canSubmitChanged();
    void languageChanged();
    // The deletion went through: the presenter is told first, then the sheet closes.
    void submitted();
    void closeRequested();

private:
    void setWorking(bool working);
    void setErrorMessage(const QString &text);

    AccountSession &m_session;
    QString m_consent;
    bool m_isWorking = false;
    QString m_errorMessage;
};

} // namespace halvern
