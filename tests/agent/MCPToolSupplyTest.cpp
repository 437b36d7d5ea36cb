/*
 * Checks how a turn gets its MCP tools through mcpToolsForTurn: from the installed supply,
 * filtered, and without further waiting once the turn is cancelled. Two fake supplies take the
 * place of real servers: one is held back by a OneShot, so a test chooses when its start finishes,
 * and the other throws. The installed supply is shared state, so a test installs its own before
 * asking and cleanup takes it out again.
 */
#include "TestRegistry.h"

#include "Await.h"
#include "agent/mcp/MCPToolSupply.h"
#include "platform/async/OneShot.h"

#include <QElapsedTimer>
#include <QTest>

using namespace halvern;
using halvern::test::await;

namespace {

class NamedTool : public AgentTool {
public:
    NamedTool(QString name, AgentToolAccess access) : m_name(std::move(name)), m_access(access) {}
    AgentToolDefinition definition() const override { return { m_name, "", "{}" }; }
    AgentToolAccess accessClass() const override { return m_access; }
    QCoro::Task<QString> run(AgentToolArguments, AgentToolContext, CancelToken) override { co_return QString(); }

private:
    QString m_name;
    AgentToolAccess m_access;
};

// A supply whose start finishes when the test says so.
class SlowSupply : public MCPToolSupply {
public:
    OneShot<QList<AgentToolPtr>> release;
    int starts = 0;
    bool finished = false;
    QCoro::Task<QList<AgentToolPtr>> ensureStarted() override
    {
        ++starts;
        // Suspends until the test sets release, so finished stays false even when the turn that
        // asked has long returned.
        const QList<AgentToolPtr> tools = co_await release.wait();
        finished = true;
        co_return tools;
    }
};

class FailingSupply : public MCPToolSupply {
public:
    QCoro::Task<QList<AgentToolPtr>> ensureStarted() override
    {
        throw std::runtime_error("broken");
        // Not reached, but the co_return makes this function a coroutine: the exception is kept in
        // the task and rethrown at the co_await instead of leaving the call itself.
        co_return QList<AgentToolPtr>();
    }
};

QStringList names(const QList<AgentToolPtr> &tools)
{
    QStringList out;
    for (const AgentToolPtr &t : tools)
        out.append(t->definition().name);
    return out;
}

} // namespace

class MCPToolSupplyTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after each test function, even a failed one, so no fake answers for the
    // next test.
    void cleanup() { MCPToolSupply::install(nullptr); }

    void freshInstallationHasNoTools()
    {
        QVERIFY(dynamic_cast<EmptyMCPToolSupply *>(MCPToolSupply::shared().get()));
        QVERIFY(await(MCPToolSupply::shared()->ensureStarted()).isEmpty());
        QVERIFY(await(mcpToolsForTurn({})).isEmpty());
    }

    void toolsOfTheInstalledSupply()
    {
        auto supply = std::make_shared<SlowSupply>();
        MCPToolSupply::install(supply);
        auto task = mcpToolsForTurn({});
        supply->release.set({ std::make_shared<NamedTool>("mcp__a__one", AgentToolAccess::execute),
                              std::make_shared<NamedTool>("mcp__b__two", AgentToolAccess::execute) });
        QCOMPARE(names(await(task)), QStringList({ "mcp__a__one", "mcp__b__two" }));
        QCOMPARE(supply->starts, 1);
    }

    void malformedToolsAreLeftOut()
    {
        auto supply = std::make_shared<SlowSupply>();
        MCPToolSupply::install(supply);
        auto task = mcpToolsForTurn({});
        // Of the six entries two survive, in their order: shell lacks the mcp__ prefix, the second
        // mcp__s__ok is a duplicate, mcp__s__reader has access none, and the null entry is
        // skipped. The good tool at the end shows that filtering goes on past bad ones.
        supply->release.set({ std::make_shared<NamedTool>("mcp__s__ok", AgentToolAccess::execute),
                              std::make_shared<NamedTool>("shell", AgentToolAccess::execute),
                              std::make_shared<NamedTool>("mcp__s__ok", AgentToolAccess::execute),
                              std::make_shared<NamedTool>("mcp__s__reader", AgentToolAccess::none), nullptr,
                              std::make_shared<NamedTool>("mcp__s__last", AgentToolAccess::execute) });
        QCOMPARE(names(await(task)), QStringList({ "mcp__s__ok", "mcp__s__last" }));
    }

    void cancelledTurnStopsWaitingAtOnce()
    {
        auto supply = std::make_shared<SlowSupply>();
        MCPToolSupply::install(supply);
        CancelToken token;
        auto task = mcpToolsForTurn(token);
        QElapsedTimer timer;
        timer.start();
        // release is still unset, so the empty list cannot come from a finished start.
        token.cancel();
        QVERIFY(await(task).isEmpty());
        QVERIFY(timer.elapsed() < 1000);
        // The start goes on and finishes in the background.
        QVERIFY(!supply->finished);
        supply->release.set({ std::make_shared<NamedTool>("mcp__a__one", AgentToolAccess::execute) });
        QTRY_VERIFY(supply->finished);
    }

    void alreadyCancelledStartsNothing()
    {
        auto supply = std::make_shared<SlowSupply>();
        MCPToolSupply::install(supply);
        CancelToken token;
        // Cancelled before the call, so the supply must not be asked at all and starts stays 0.
        token.cancel();
        QVERIFY(await(mcpToolsForTurn(token)).isEmpty());
        QCOMPARE(supply->starts, 0);
    }

    void failingSupplyGivesNoTools()
    {
        MCPToolSupply::install(std::make_shared<FailingSupply>());
        QVERIFY(await(mcpToolsForTurn({})).isEmpty());
    }
};

HALVERN_TEST(MCPToolSupplyTest)
#include "MCPToolSupplyTest.moc"
