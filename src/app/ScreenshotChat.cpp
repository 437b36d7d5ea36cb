/*
 * Builds a chat view over sample records that it inserts into the current data space's main
 * context. A provider comes first, then a conversation that refers to it by id, then, for two of
 * the kinds, a question and its reply. The context is saved before the view is made over the same
 * context and conversation.
 */
#include "ScreenshotChat.h"

#include "chat/controller/ChatEnvironment.h"
#include "chat/controller/ChatView.h"
#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "model/records/ProviderRecord.h"
#include "model/spaces/DataSpaceStore.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"

namespace halvern {

namespace {

// Holds headings, bold, italics, lists, inline code and a quote, so that one reply shows many
// kinds of formatting.
const char *const kReply =
    "Here is a plan for **three days in Lisbon**, paced so each day has one big sight and time to wander.\n\n"
    "## Day 1: Alfama and the castle\n"
    "Start early at the *Castelo de São Jorge* before the tour groups, then walk down through Alfama's "
    "lanes to the Sé cathedral. Lunch at a tasca, and end the day at a fado house.\n\n"
    "- Tram 28 is scenic but crowded: ride it early or late\n"
    "- Wear shoes with grip; the cobbles are slippery\n\n"
    "## Day 2: Belém\n"
    "The Jerónimos Monastery, the tower and, of course, `pastéis de Belém` warm from the oven.\n\n"
    "> Tip: buy the monastery ticket online to skip the queue.\n\n"
    "## Day 3: Sintra\n"
    "Take the train from Rossio (about 40 minutes). Pena Palace in the morning, Quinta da Regaleira after "
    "lunch, and back in Lisbon for sunset at a miradouro.";

} // namespace

// The kind is matched exactly, and text other than "reply" or "charged" leaves the conversation
// without messages. Each call makes new ids, so a second call adds another provider and
// conversation.
std::unique_ptr<ChatView> makeScreenshotChat(const QString &kind)
{
    auto context = DataSpaceStore::shared().container()->mainContext();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Inserted before the conversation, which needs its id; the model named there must be the
    // "sample-model" listed here.
    auto *provider = context->insert(std::make_unique<ProviderRecord>(
        QUuid::createUuid(), QStringLiteral("Sample"), ProviderKind::openAI, ProviderCategory::chat,
        QStringLiteral("http://127.0.0.1:9"),
        QList<ModelOption>{ModelOption{QStringLiteral("sample-model"), QStringLiteral("Sample Model"), false, true, {}}},
        true, QString(), now));
    auto *conversation = context->insert(std::make_unique<ConversationRecord>(
        QUuid::createUuid(), QStringLiteral("Trip to Lisbon"), provider->id(), QStringLiteral("sample-model"),
        QStringLiteral("medium"), QString(), now, now));
    if (kind == u"reply" || kind == u"charged") {
        context->insert(std::make_unique<MessageRecord>(QUuid::createUuid(), MessageRole::user,
                                                        QStringLiteral("Plan three days in Lisbon for me"), now, false,
                                                        conversation));
        // Dated five seconds after the question, so ordering by time puts the reply second.
        auto *reply = context->insert(std::make_unique<MessageRecord>(
            QUuid::createUuid(), MessageRole::assistant, QString::fromUtf8(kReply), now.addSecs(5), false, conversation));
        // "charged": the reply went through the service, which charged it.
        if (kind == u"charged") {
            reply->addChargeRequestIDs({QStringLiteral("sample-request")});
            reply->setChargedQuota(49750);
        }
    }
    context->save();
    return std::make_unique<ChatView>(context, conversation, ChatEnvironment::production());
}

} // namespace halvern
