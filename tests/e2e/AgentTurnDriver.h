#pragma once

#include "RealWindow.h"

#include <optional>

namespace halvern::fakes {
class FakeHttpServer;
}

namespace halvern::test {

// The loopback provider's scripted coding agent, model "loop-coder": asked anything naming
// notes.txt, it writes its to-do list, edits notes.txt ("hello" becomes "goodbye"), creates
// created.txt and runs "echo checks-passed" in one step; once the tools answered it closes with
// "All done, the notes are updated.". Anything else gets a greeting back.
void serveCodingAgent(fakes::FakeHttpServer &server);

// Steps through the running application by real input, shared by the real-window tests and the
// benchmarks that time the real binary. Each returns an empty text on success, else what failed.
class AgentTurnDriver {
public:
    AgentTurnDriver(const XDesktop &desktop, const RunningApp &app) : m_desktop(desktop), m_app(app) {}

    bool clickName(const QString &name, const QString &window = {}) const;
    bool fill(const QString &name, const QString &text) const;
    // A shown item of that name whose text holds `text`.
    std::optional<ProbeItem> findNamed(const QString &name, const QString &text) const;
    std::optional<ProbeItem> waitNamed(const QString &name, const QString &text, int timeoutMs = 15000) const;
    int count(const QString &name) const;
    void dumpItems() const;

    // The provider named "Loopback" at `baseUrl`, its models imported, added through the
    // settings unless the profile has it already.
    QString ensureProvider(const QString &baseUrl) const;
    // Past the welcome gate (skipped when it shows) to the main window, with that provider.
    QString openWithProvider(const QString &baseUrl) const;
    // The folder `folderName` of the home chosen as the chat's project in the folder chooser.
    QString chooseFolder(const QString &folderName) const;
    // The shown new chat switched to code mode on that folder, the message sent and every tool
    // it asks for allowed once, until the reply's closing text shows.
    QString runAgentTurn(const QString &folderName, const QString &message) const;

private:
    const XDesktop &m_desktop;
    const RunningApp &m_app;
};

} // namespace halvern::test
