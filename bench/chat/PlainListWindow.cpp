// The chat benchmark's reference: the least a Qt Quick list costs for the same stream. A window
// with a list of plain `Text` paragraphs (no Markdown, code blocks, tables, selection, sidebar,
// store or network) is fed the benchmark's reply at the app's cadence, following its end, and
// prints the main-thread CPU per update over the stream's time:
//   chat_plain_list <kilobytes> <bytes per update> <updates>
// or is shown the first part of a file at once and then fed the rest, and prints the CPU per
// update over `measured` updates after `skipped` ones:
//   chat_plain_list --file <path> <first characters> <bytes per update> <skipped> <measured>
// Run it as the app is run: an X display, the software renderer and the basic render loop.

#include "ReplyMarkdown.h"
#include "ThreadCpu.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QFile>
#include <QStringListModel>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// The reply shown so far as paragraphs: the last one grows, a blank line starts the next.
class ParagraphFeed {
public:
    explicit ParagraphFeed(QStringListModel &model) : m_model(model) {}

    void append(const QString &text)
    {
        m_tail += text;
        QStringList parts = m_tail.split(QStringLiteral("\n\n"));
        m_tail = parts.takeLast();
        for (const QString &done : std::as_const(parts)) {
            setLast(done);
            m_model.insertRows(m_model.rowCount(), 1);
        }
        setLast(m_tail);
    }

private:
    void setLast(const QString &text)
    {
        if (m_model.rowCount() == 0)
            m_model.insertRows(0, 1);
        m_model.setData(m_model.index(m_model.rowCount() - 1), text);
    }

    QStringListModel &m_model;
    QString m_tail;
};

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const bool fromFile = arguments.size() == 7 && arguments[1] == u"--file";
    if (arguments.size() != 4 && !fromFile) {
        std::fprintf(stderr, "usage: chat_plain_list <kilobytes> <bytes per update> <updates>\n"
                             "       chat_plain_list --file <path> <first characters> <bytes per update> <skipped> <measured>\n");
        return 2;
    }
    QString reply;
    qsizetype firstPart = 0;
    int skipped = 0;
    if (fromFile) {
        QFile file(arguments[2]);
        if (!file.open(QIODevice::ReadOnly))
            return 2;
        reply = QString::fromUtf8(file.readAll());
        firstPart = arguments[3].toLongLong();
        skipped = arguments[5].toInt();
    } else {
        reply = QString::fromStdString(halvern::bench::replyMarkdown(size_t(arguments[1].toInt()) * 1024));
    }
    const int bytesPerUpdate = std::max(1, arguments[fromFile ? 4 : 2].toInt());
    const int updates = std::max(1, arguments[fromFile ? 6 : 3].toInt());
    constexpr int tickMs = 60;

    QStringListModel model;
    QQmlApplicationEngine engine;
    engine.setInitialProperties({{QStringLiteral("paragraphs"), QVariant::fromValue(&model)}});
    engine.loadData(R"(
        import QtQuick
        Window {
            required property var paragraphs
            width: 1220
            height: 800
            visible: true
            Rectangle { anchors.fill: parent; color: "white" }
            ListView {
                objectName: "list"
                x: 260
                width: 760
                height: parent.height
                spacing: 12
                model: paragraphs
                delegate: Text {
                    required property string display
                    width: ListView.view.width
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    text: display
                }
            }
        }
    )");
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    QObject *list = window->findChild<QObject *>(QStringLiteral("list"));
    int frames = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&frames] { ++frames; });

    ParagraphFeed feed(model);
    feed.append(reply.left(firstPart));
    qsizetype at = firstPart;
    double cpuAtStart = 0;
    int framesAtStart = 0;
    QTimer ticker;
    ticker.setInterval(tickMs);
    const auto update = [&] {
        feed.append(reply.mid(at, bytesPerUpdate));
        at += bytesPerUpdate;
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
    };
    QObject::connect(&ticker, &QTimer::timeout, &app, update);
    // The first update a second after the start, once the window is shown and idle, as the app's
    // reply comes; measured over the updates' time, as the app is.
    QTimer::singleShot(1000, &app, [&] {
        // Updates before the measured ones run first, at the same cadence.
        for (int i = 0; i < skipped; ++i)
            QTimer::singleShot(i * tickMs, &app, update);
        QTimer::singleShot(skipped * tickMs, &app, [&] {
            cpuAtStart = halvern::bench::threadCpuMs();
            framesAtStart = frames;
            ticker.start();
            QTimer::singleShot(updates * tickMs, &app, [&] {
                std::printf("plain-list cpu_per_update_ms=%.2f frames=%d\n",
                            (halvern::bench::threadCpuMs() - cpuAtStart) / updates, frames - framesAtStart);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        });
    });
    return app.exec();
}
