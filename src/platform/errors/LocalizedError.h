#pragma once

#include <QString>

#include <exception>
#include <string>

namespace halvern {

// Base of every typed error: screens show localizedDescription(); what() is the same text for logs.
class LocalizedError : public std::exception {
public:
    virtual QString localizedDescription() const = 0;
    const char *what() const noexcept override
    {
        m_what = localizedDescription().toStdString();
        return m_what.c_str();
    }

private:
    mutable std::string m_what;
};

// A file-system operation failed; the text names the path and the system's reason.
class FileSystemError : public LocalizedError {
public:
    FileSystemError(QString path, QString reason) : m_path(std::move(path)), m_reason(std::move(reason)) {}
    QString path() const { return m_path; }
    QString reason() const { return m_reason; }
    QString localizedDescription() const override { return m_path + QStringLiteral(": ") + m_reason; }

private:
    QString m_path;
    QString m_reason;
};

// The text a screen or a log shows for a caught failure: a typed error's localised description,
// another exception's what(), `unknownText` for anything else.
QString describeError(std::exception_ptr error,
                      const QString &unknownText = QStringLiteral("An unknown error occurred."));

} // namespace halvern
