/*
 * Plays a user who sets up a model provider in the app and has its coding agent work on a folder,
 * with a scripted HTTP server in place of the model. The server answers from the content of each
 * request and keeps no state of its own. The driver finds items by name, sends clicks and keys,
 * and waits for the effect of a step before going on. Its longer steps return an empty string on
 * success and otherwise a sentence saying what failed. A provider must be set up with
 * openWithProvider or ensureProvider before runAgentTurn can get an answer.
 */
#include "AgentTurnDriver.h"

#include "FakeHttpServer.h"
#include "ProviderFake.h"

#include <QTest>

namespace halvern::test {

namespace {

const QString mainWindow = QStringLiteral("mainWindow");
const QString settingsWindow = QStringLiteral("settingsWindow");

} // namespace

void serveCodingAgent(fakes::FakeHttpServer &server)
{
    server.on("GET", "/v1/models",
              fakes::FakeReply::json({{"object", "list"}, {"data", {{{"id", "loop-coder"}, {"object", "model"}}}}}));
    server.on("POST", "/v1/chat/completions", [](const fakes::FakeRequest &request) {
        const nlohmann::json body = request.json();
        const nlohmann::json &messages = body["messages"];
        fakes::ChatScript script;
        script.model = body.value("model", "loop-coder");
        // This test has to come first. The request that brings back the tool results can still
        // hold the user's message about notes.txt, and checking that first would send the same
        // tool calls again without end.
        if (!messages.empty() && messages.back().value("role", "") == "tool") {
            // The reply is split into pieces, and runAgentTurn waits for words from the second
            // one.
            script.text = {"All done, ", "the notes are updated."};
        } else if (fakes::ProviderFake::lastUserText(body).find("notes.txt") != std::string::npos) {
            script.toolCalls = {
                {"call_todo", "todowrite",
                 {R"({"todos": [{"content": "Read the notes", "status": "completed"},)",
                  R"( {"content": "Rewrite the greeting", "status": "in_progress"},)",
                  R"( {"content": "Run the checks", "status": "pending"}]})"}},
                {"call_edit", "edit", {R"({"path": "notes.txt", "old_string": "hello", "new_string": "goodbye"})"}},
                {"call_write", "write", {R"({"path": "created.txt", "content": "made by the agent\n"})"}},
                {"call_shell", "shell", {R"({"command": "echo checks-passed", "description": "Run the checks"})"}}};
            script.finishReason = "tool_calls";
        } else {
            script.text = {"Hello from ", "the loopback provider."};
        }
        return fakes::ProviderFake::chatCompletionsStream(script);
    });
}

bool AgentTurnDriver::clickName(const QString &name, const QString &window) const
{
    return clickNamed(m_app, m_desktop, name, window);
}

bool AgentTurnDriver::fill(const QString &name, const QString &text) const
{
    return fillNamed(m_app, m_desktop, name, text);
}

std::optional<ProbeItem> AgentTurnDriver::findNamed(const QString &name, const QString &text) const
{
    // An empty text matches every item of that name, since every string contains the empty one.
    // Items without width are passed over, as they take up no room on the screen.
    for (const ProbeItem &item : m_app.items())
        if (item.name == name && item.text.contains(text) && item.rect.width() > 0)
            return item;
    return std::nullopt;
}

std::optional<ProbeItem> AgentTurnDriver::waitNamed(const QString &name, const QString &text, int timeoutMs) const
{
    // Repeats the search until it finds an item or the time runs out; the result is empty in the
    // second case.
    return m_app.waitFor([&] { return findNamed(name, text); }, timeoutMs);
}

int AgentTurnDriver::count(const QString &name) const
{
    int n = 0;
    // The comparison is worked out before the addition, so each matching item with a width adds 1.
    for (const ProbeItem &item : m_app.items())
        n += item.name == name && item.rect.width() > 0;
    return n;
}

void AgentTurnDriver::dumpItems() const
{
    for (const ProbeItem &item : m_app.items())
        qInfo("%s %s '%s' %.0f,%.0f %.0fx%.0f", qPrintable(item.window), qPrintable(item.type),
              qPrintable(item.name + u'|' + item.text.left(40)), item.rect.x(), item.rect.y(), item.rect.width(),
              item.rect.height());
}

// Can be called again on a profile that already has the provider: it then opens the settings,
// finds the entry and closes them.
QString AgentTurnDriver::ensureProvider(const QString &baseUrl) const
{
    // The settings open on the pane shown last (the general one on a fresh profile). The
    // shortcut reaches only the window that has the keyboard.
    if (!m_app.waitUntilActive(mainWindow))
        return QStringLiteral("the main window never took the keyboard");
    m_desktop.key(QStringLiteral("ctrl+comma"));
    if (!m_app.waitForName(QStringLiteral("settingsPane_providers"), settingsWindow))
        return QStringLiteral("the settings did not open");
    if (!m_app.waitUntilActive(settingsWindow))
        return QStringLiteral("the settings never took the keyboard");
    if (!clickName(QStringLiteral("settingsPane_providers"), settingsWindow)
        || !m_app.waitForEnabled(QStringLiteral("addProviderButton"), settingsWindow))
        return QStringLiteral("no providers pane");
    // The list gets a short time to show the provider, so that an existing one is not added twice.
    // On a fresh profile this wait runs out, which is not an error.
    if (!m_app.waitFor([&] { return m_app.findText(QStringLiteral("Loopback"), settingsWindow); }, 1500)) {
        // The steps run from left to right and stop at the first that fails. The address and key
        // are filled in before fetching, and the import button must be gone before saving, so that
        // the click does not come too early.
        if (!clickName(QStringLiteral("addProviderButton")) || !fill(QStringLiteral("nameField"), QStringLiteral("Loopback"))
            || !fill(QStringLiteral("baseURLField"), baseUrl + QStringLiteral("/v1"))
            || !fill(QStringLiteral("apiKeyField"), QStringLiteral("sk-loopback")) || !clickName(QStringLiteral("fetchButton"))
            || !clickName(QStringLiteral("allButton")) || !clickName(QStringLiteral("importButton"))
            || !m_app.waitUntilGone(QStringLiteral("importButton")) || !clickName(QStringLiteral("saveButton"))
            || !m_app.waitUntilGone(QStringLiteral("providerEditorSheet")))
            return QStringLiteral("the provider could not be added");
    }
    // The keys go to the window that has the keyboard, which was checked above to be the settings
    // window. The provider button disappearing shows that it closed.
    m_desktop.key(QStringLiteral("alt+F4"));
    return m_app.waitUntilGone(QStringLiteral("addProviderButton")) ? QString() : QStringLiteral("the settings stayed open");
}

QString AgentTurnDriver::openWithProvider(const QString &baseUrl) const
{
    // The welcome screen may be absent, so not seeing it within 4 seconds is fine; failing to
    // click a visible skip button is not.
    if (m_app.waitForName(QStringLiteral("welcomeSkip"), {}, 4000) && !clickName(QStringLiteral("welcomeSkip")))
        return QStringLiteral("the welcome gate could not be skipped");
    if (!m_app.waitForName(QStringLiteral("newChatButton"), mainWindow))
        return QStringLiteral("no main window");
    return ensureProvider(baseUrl);
}

QString AgentTurnDriver::chooseFolder(const QString &folderName) const
{
    if (!clickName(QStringLiteral("workspacePicker")) || !clickName(QStringLiteral("workspaceChoose")))
        return QStringLiteral("no folder control");
    if (const QString failure = chooseFolderInDialog(m_app, m_desktop, folderName); !failure.isEmpty())
        return failure;
    const auto chosen = m_app.waitFor([&]() -> std::optional<ProbeItem> {
        const auto name = m_app.find(QStringLiteral("workspaceName"));
        // The item may still show an earlier folder, so being there is not enough; the wait goes
        // on until its text is the chosen name.
        return name && name->text == folderName ? name : std::nullopt;
    });
    return chosen ? QString() : QStringLiteral("the chat did not take the folder");
}

QString AgentTurnDriver::runAgentTurn(const QString &folderName, const QString &message) const
{
    if (!clickName(QStringLiteral("mode_code"), mainWindow))
        return QStringLiteral("no code mode");
    if (const QString failure = chooseFolder(folderName); !failure.isEmpty())
        return failure;
    // The click gives the field the keyboard; without it the typed message would go elsewhere.
    if (!clickName(QStringLiteral("composerField"), mainWindow))
        return QStringLiteral("no composer");
    m_desktop.type(message);
    m_desktop.key(QStringLiteral("Return"));
    const auto done = m_app.waitFor(
        [&]() -> std::optional<ProbeItem> {
            // Several tool calls can ask for permission one after another, so the button is looked
            // for on each poll. After a click the empty result keeps the wait going until the
            // closing text appears.
            if (const auto once = m_app.find(QStringLiteral("permissionOnce"))) {
                m_desktop.click(once->centre());
                return std::nullopt;
            }
            return m_app.findText(QStringLiteral("the notes are updated"), mainWindow);
        },
        45000);
    if (!done) {
        // The list of items on screen is printed to show where the turn got stuck.
        dumpItems();
        return QStringLiteral("the agent's turn did not finish");
    }
    // The closing text can be visible while the reply is still being finished; the send button
    // coming back marks the end of the turn.
    return m_app.waitForName(QStringLiteral("sendButton"), mainWindow) ? QString()
                                                                          : QStringLiteral("the turn did not end");
}

} // namespace halvern::test
