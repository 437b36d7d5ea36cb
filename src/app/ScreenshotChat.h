#pragma once

#include <QString>

#include <memory>

namespace halvern {

class ChatView;

// A chat screen state for screen reviews, over a new conversation in the current data space on
// a local sample provider: "empty" (the start page) or "reply" (a question and a long reply).
std::unique_ptr<ChatView> makeScreenshotChat(const QString &kind);

} // namespace halvern
