#pragma once

#include <QString>
#include <QTemporaryDir>

namespace halvern::test {

// Points HOME and the XDG data, config, cache and runtime folders at fresh temporary folders, so
// a test never touches the real home. The main of every suite makes one before anything reads
// those paths; tests that need another clean home make their own.
class TestEnvironment {
public:
    TestEnvironment();
    QString home() const { return m_root.path() + QStringLiteral("/home"); }
    QString dataHome() const { return m_root.path() + QStringLiteral("/data"); }
    QString configHome() const { return m_root.path() + QStringLiteral("/config"); }
    QString cacheHome() const { return m_root.path() + QStringLiteral("/cache"); }
    QString root() const { return m_root.path(); }

private:
    QTemporaryDir m_root;
};

} // namespace halvern::test
