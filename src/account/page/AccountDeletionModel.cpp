/*
 * Guards the deletion of the account behind a phrase the user must type, and runs it. Whether
 * submitting is allowed is worked out on demand from the typed text, the busy flag and the display
 * language, and a change of any of them announces it again. The deletion itself runs in a detached
 * task that may outlive the sheet. Success emits submitted and then closeRequested, while a
 * failure fills the error message without asking the sheet to close.
 */
#include "account/page/AccountDeletionModel.h"

#include "account/AccountSession.h"
#include "platform/async/TaskHandle.h"
#include "platform/errors/LocalizedError.h"
#include "platform/i18n/Localization.h"

#include <QPointer>

namespace halvern {

AccountDeletionModel::AccountDeletionModel(AccountSession &session, QObject *parent)
    : QObject(parent), m_session(session)
{
    connect(this, &AccountDeletionModel::consentChanged, this, &AccountDeletionModel::canSubmitChanged);
    connect(this, &AccountDeletionModel::isWorkingChanged, this, &AccountDeletionModel::canSubmitChanged);
    // The wanted phrase changes with the language, so a consent that matched before the switch may
    // no longer match.
    connect(&LanguageObserver::shared(), &LanguageObserver::languageChanged, this, [this] {
        emit languageChanged();
        emit canSubmitChanged();
    });
}

AccountDeletionModel::~AccountDeletionModel() = default;

void AccountDeletionModel::setConsent(const QString &text)
{
    if (m_consent == text)
        return;
    m_consent = text;
    emit consentChanged();
}

QString AccountDeletionModel::phrase()
{
    return localized(QStringLiteral("account.delete.phrase"));
}

QString AccountDeletionModel::prompt()
{
    return localizedFormat(QStringLiteral("account.delete.typePrompt"), {phrase()});
}

bool AccountDeletionModel::canSubmit() const
{
    if (m_isWorking)
        return false;
    const QString wanted = phrase();
    // A blank phrase (a table fault) would let an empty field delete the account.
    if (wanted.trimmed().isEmpty())
        return false;
    // Only canonically equivalent texts are equal: "é" typed precomposed or as e + accent.
    return m_consent.trimmed().normalized(QString::NormalizationForm_C) == wanted.normalized(QString::NormalizationForm_C);
}

void AccountDeletionModel::setWorking(bool working)
{
    if (m_isWorking == working)
        return;
    m_isWorking = working;
    emit isWorkingChanged();
}

void AccountDeletionModel::setErrorMessage(const QString &text)
{
    if (m_errorMessage == text)
        return;
    m_errorMessage = text;
    emit errorMessageChanged();
}

void AccountDeletionModel::returnPressed()
{
    if (canSubmit())
        submit();
}

void AccountDeletionModel::submit()
{
    // QML can call this without asking first; the busy flag inside canSubmit also turns away a
    // second call while a deletion runs.
    if (!canSubmit())
        return;
    setErrorMessage({});
    setWorking(true);
    // The task reaches members only through this guarded pointer. The session is captured as a
    // plain pointer, so it has to outlive the task.
    QPointer<AccountDeletionModel> self(this);
    AccountSession *session = &m_session;
    launchDetached(
        [self, session](CancelToken) -> QCoro::Task<> {
            QString error;
            try {
                co_await session->deleteAccount();
            } catch (...) {
                error = describeError(std::current_exception());
            }
            if (!self)
                co_return;
            if (error.isEmpty()) {
                emit self->submitted();
                emit self->closeRequested();
            } else {
                self->setErrorMessage(error);
            }
            // A handler of closeRequested may have deleted the sheet, so the pointer is tested
            // again.
            if (self)
                self->setWorking(false);
        },
        QStringLiteral("account.delete"));
}

} // namespace halvern
