#pragma once

#include "ChatStreamTicker.h"
#include "ChatView.h"

// The registrations name the screen state's record types by value.
#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"

#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// The chat controller's screen state and ticker, as types the screen's QML can name. They are
// made in C++ (one per shown conversation), never from QML.
struct ChatViewForeign {
    Q_GADGET
    QML_FOREIGN(halvern::ChatView)
    QML_NAMED_ELEMENT(ChatView)
    QML_UNCREATABLE("Made by the main window for the selected conversation")
};

struct ChatStreamTickerForeign {
    Q_GADGET
    QML_FOREIGN(halvern::ChatStreamTicker)
    QML_NAMED_ELEMENT(ChatStreamTicker)
    QML_UNCREATABLE("Owned by its chat screen")
};

} // namespace halvern
