// The story screen offscreen (software renderer), on the real code path: the story object, the
// chat view-model and the screen's QML.
//  1. Opening a story of 2,000 messages: from making the screen's state to its first drawn frame
//     with the list shown at its end (target < 300 ms).
//  2. A 20,000-token reply streamed into it, one stream event and one drawn frame per update: the
//     main thread's CPU time per update (target < 2 ms), beside a baseline frame in which only a
//     small rectangle changes, measured in the same run.
//
// bench_story_screen [messages] [tokens]
#include "account/AccountSession.h"
#include "model/account/AccountStore.h"
#include "platform/defaults/UserDefaults.h"
#include "roleplay/chat/RoleplayChatView.h"
#include "roleplay/store/RoleplayStore.h"

#include "FrameSamples.h"
#include "ThreadCpu.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <vector>

Q_IMPORT_QML_PLUGIN(Halvern_UiPlugin)
Q_IMPORT_QML_PLUGIN(Halvern_RoleplayPlugin)

using namespace halvern;
using json = nlohmann::json;

namespace {

json config()
{
    return {{"participants", json::array({{{"id", "user"}, {"isUser", true}, {"name", "Mara"}},
                                          {{"id", "p_ann"}, {"name", "Ann"}},
                                          {{"id", "p_bo"}, {"name", "Bo"}}})},
            {"affectionEnabled", true}};
}

QList<RoleplayMessage> messages(int count)
{
    QList<RoleplayMessage> lines;
    for (int n = 0; n < count; ++n) {
        const int who = n % 3;
        lines.append(RoleplayMessage(json{
            {"id", "m" + std::to_string(n)},
            {"role", who == 0 ? "user" : "assistant"},
            {"participantId", who == 0 ? "user" : who == 1 ? "p_ann" : "p_bo"},
            {"characterName", who == 0 ? "" : who == 1 ? "Ann" : "Bo"},
            {"createdAt", 1767225600.0 + n * 30},
            {"content", who == 0 ? "I look at the map again. \"Where does this path lead?\""
                                 : "*She traces the line with one finger.* \"North, past the old lighthouse. "
                                   "Nobody has walked it since the storm.\" *A gull cries somewhere above.*"}}));
    }
    return lines;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    bench::usePrivateOffscreenHome(home);
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 2000;
    const int tokens = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 20000;

    UserDefaults defaults(home.filePath(QStringLiteral("defaults.json")));
    AccountStore account(defaults);
    AccountSession session(account);
    RoleplayStore store(session);
    const auto makeStory = [&](const QString &id) {
        RoleplayStory *story = store.story(id);
        story->setSession(RoleplaySession(json{{"id", id.toStdString()}, {"title", "Harbour Lights"}, {"roleplayConfig", config()}}));
        story->setMessages(messages(count));
        return story;
    };
    RoleplayStory *first = makeStory(QStringLiteral("s0"));
    RoleplayStory *story = makeStory(QStringLiteral("s1"));
    const QList<RoleplayModelGroup> groups{{"Corvina", "Corvina", false, {ModelOption{"corvina-1", "Corvina 1", false, false, {}}}}};
    const RoleplayModelSource models{[groups] { return groups; }, [] { return QStringLiteral("corvina-1"); }};

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    window.resize(1000, 760);
    window.show();
    bench::waitForFrame(window);

    // 1. Opening: from making the screen's state to its first frame.
    struct Screen {
        std::unique_ptr<RoleplayChatView> view;
        std::unique_ptr<QObject> object;
    };
    const auto open = [&](RoleplayStory &which, double &ms) {
        QElapsedTimer opening;
        opening.start();
        Screen screen{std::make_unique<RoleplayChatView>(which, store, models), nullptr};
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Halvern/Roleplay/RoleplayChatScreen.qml")));
        screen.object.reset(component.createWithInitialProperties({{"view", QVariant::fromValue(screen.view.get())}}));
        if (!screen.object) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            std::exit(1);
        }
        auto *item = qobject_cast<QQuickItem *>(screen.object.get());
        item->setParentItem(window.contentItem());
        item->setSize(QSizeF(window.width(), window.height()));
        bench::waitForFrame(window);
        ms = opening.nsecsElapsed() / 1e6;
        return screen;
    };
    // The running app has the controls, the shared views and the story area's module loaded (the
    // sidebar lists stories) before any story opens.
    QQmlComponent shell(&engine);
    shell.setData("import QtQuick\nimport QtQuick.Controls\nimport Halvern.Ui\nimport Halvern.Roleplay\n"
                  "Item { Button { text: \"x\" } }",
                  QUrl());
    std::unique_ptr<QObject> shellObject(shell.create());
    // The first story opened also loads the screen's own QML files; a later one finds them loaded.
    double firstMs = 0;
    open(*first, firstMs);
    bench::waitForFrame(window);
    double openMs = 0;
    Screen screen = open(*story, openMs);
    std::printf("open       %d messages, first story opened in the app: first frame in %.1f ms\n", count, firstMs);
    std::printf("open       %d messages, a later story: first frame in %.1f ms (target < 300 ms)\n",
                count, openMs);

    // Baseline: a frame in which only a small rectangle changes.
    QQuickItem *probe = new QQuickItem(window.contentItem());
    std::vector<double> baseline;
    for (int n = 0; n < 200; ++n) {
        const double cpu = bench::threadCpuMs();
        probe->setX(n % 2);
        bench::waitForFrame(window);
        baseline.push_back(bench::threadCpuMs() - cpu);
    }

    // 2. Streaming: one delta event and one frame per update.
    story->setGenerating(true);
    story->applyStreamEvent(RoleplayStreamEvent{RoleplayStreamEvents::ParticipantStart{"p_ann", "Ann"}}, true);
    bench::waitForFrame(window);
    std::vector<double> updates;
    updates.reserve(size_t(tokens));
    static const char *words[] = {"The ", "tide ", "turns ", "slowly ", "along ", "the ", "harbour ", "wall, ",
                                  "and ", "*she ", "smiles* ", "\"we ", "go ", "north.\" "};
    for (int n = 0; n < tokens; ++n) {
        const double cpu = bench::threadCpuMs();
        story->applyStreamEvent(
            RoleplayStreamEvent{RoleplayStreamEvents::Delta{QStringLiteral("p_ann"), QString::fromLatin1(words[n % 14])}},
            true);
        bench::waitForFrame(window);
        updates.push_back(bench::threadCpuMs() - cpu);
    }
    const bench::Spread base = bench::spreadOf(baseline);
    const bench::Spread stream = bench::spreadOf(updates);
    const std::vector<double> lastTenth(updates.end() - std::max<size_t>(1, updates.size() / 10), updates.end());
    const bench::Spread late = bench::spreadOf(lastTenth);
    std::printf("baseline   frame: mean %.3f ms, p50 %.3f, p95 %.3f main-thread CPU\n", base.mean, base.p50, base.p95);
    std::printf("stream     %d tokens (%lld characters): per update mean %.3f ms, p50 %.3f, p95 %.3f, max %.3f "
                "(target < 2 ms)\n",
                tokens, qint64(story->pending().constLast().content().size()), stream.mean, stream.p50, stream.p95,
                stream.max);
    std::printf("stream     last tenth: mean %.3f ms, p50 %.3f, p95 %.3f; ratio to baseline p50 %.1fx\n", late.mean,
                late.p50, late.p95, base.p50 > 0 ? late.p50 / base.p50 : 0.0);
    // Chunks of the reply away from the screen let go of their texts: the window's items stay
    // about as many as the screen shows.
    int items = 0;
    const std::function<void(QQuickItem *)> countItems = [&](QQuickItem *item) {
        ++items;
        for (QQuickItem *child : item->childItems())
            countItems(child);
    };
    countItems(window.contentItem());
    std::printf("items      %d in the window after the stream\n", items);
    return 0;
}
