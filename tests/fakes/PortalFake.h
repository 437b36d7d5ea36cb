#pragma once

#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>

namespace halvern::test {

class PortalFileChooser;

// A stand-in desktop portal with a file chooser, on the bus at `address`: every OpenFile asks
// nothing and answers with `uris`. It serves from a thread of its own, so a blocking call of the
// test's own thread reaches it too.
class PortalFake {
public:
    PortalFake(QString address, QStringList uris);
    ~PortalFake();

    // Takes the portal's name on the bus; false when it is taken or the bus cannot be reached.
    bool start();
    int openCalls() const { return m_openCalls; }
    QString lastTitle() const;
    bool lastAskedMultiple() const { return m_multiple; }
    bool lastAskedDirectory() const { return m_directory; }

private:
    friend class PortalFileChooser;
    QString m_address;
    QStringList m_uris;
    QThread m_thread;
    std::unique_ptr<PortalFileChooser> m_chooser;
    std::atomic<int> m_openCalls = 0;
    std::atomic<bool> m_multiple = false;
    std::atomic<bool> m_directory = false;
    QString m_connectionName;
};

} // namespace halvern::test
