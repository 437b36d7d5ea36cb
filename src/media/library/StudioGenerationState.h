#pragma once

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace halvern {

// The busy flag and the failure text of one studio screen's generation; each studio owns one.
// Writing the value already held notifies nobody. Main thread only.
class StudioGenerationState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isGenerating READ isGenerating WRITE setGenerating NOTIFY isGeneratingChanged)
    // The failure text, or undefined while there is none.
    Q_PROPERTY(QVariant errorMessage READ errorMessageValue NOTIFY errorMessageChanged)

public:
    explicit StudioGenerationState(QObject *parent = nullptr) : QObject(parent) {}

    bool isGenerating() const { return m_isGenerating; }
    void setGenerating(bool generating)
    {
        if (m_isGenerating == generating)
            return;
        m_isGenerating = generating;
        emit isGeneratingChanged();
    }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const std::optional<QString> &message)
    {
        if (m_errorMessage == message)
            return;
        m_errorMessage = message;
        emit errorMessageChanged();
    }
    Q_INVOKABLE void clearErrorMessage() { setErrorMessage(std::nullopt); }

signals:
    void isGeneratingChanged();
    void errorMessageChanged();

private:
    QVariant errorMessageValue() const { return m_errorMessage ? QVariant(*m_errorMessage) : QVariant(); }

    bool m_isGenerating = false;
    std::optional<QString> m_errorMessage;
};

} // namespace halvern
