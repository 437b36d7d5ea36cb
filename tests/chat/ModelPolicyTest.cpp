/*
 * Tests how a new conversation gets its provider and model, when a blank conversation is reused
 * instead of making another, and how conversations move when the built-in provider's offer
 * changes. Tests build a Providers fixture, add the records and preference keys they need, then
 * call the policy functions with the fixture's defaults, list and context. The policy reads its
 * state from string keys in UserDefaults and from records in an in-memory store, so both must be
 * in place before the call under test. Checks that hasChanges() is false afterwards show that the
 * policy saved its own work.
 */
#include "ChatTestSupport.h"
#include "TestRegistry.h"

#include "chat/controller/NewConversationModelPolicy.h"

#include <QTest>

using namespace halvern;
using namespace halvern::test;
namespace Policy = halvern::NewConversationModelPolicy;

namespace {

// Providers in a store of their own; the built-in one is named by "account.providerID@local".
struct Providers {
    // dir has to stay declared before defaults, and container before context: members are
    // initialised in declaration order, and the later one of each pair is built from the earlier
    // one. Destruction runs the other way, so the folder outlives the defaults that use it.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("prefs.json"))};
    std::shared_ptr<ModelContainer> container = ModelContainer::inMemory(storeSchema());
    std::shared_ptr<ModelContext> context = container->mainContext();
    QList<ProviderRecord *> list;
    // Seconds added to a fixed base time: the first provider is dated 1700000000, the second
    // 1700000001, so the dates follow the order of the add() calls and don't depend on the clock.
    qint64 created = 0;

    // Hands the record to the context and keeps the returned raw pointer in list. The order of the
    // calls is the order in which the policy gets the providers, and the fallback cases depend on
    // it.
    ProviderRecord *add(const QString &name, const QStringList &models, bool enabled = true,
                        const QString &category = QStringLiteral("chat"))
    {
        QList<ModelOption> options;
        for (const QString &m : models)
            options.append(ModelOption{m, m, false, false, {}});
        auto *p = context->insert(std::make_unique<ProviderRecord>(
            QUuid::createUuid(), name, ProviderKind::openAI, ProviderCategory::chat, QString(), options, enabled,
            name, QDateTime::fromSecsSinceEpoch(1700000000 + created++, Qt::UTC)));
        // Replaces the chat category given to the constructor, so that a test can store raw text
        // such as "unknown" and not just an enum value.
        p->setCategoryRaw(category);
        list.append(p);
        return p;
    }
    void makeBuiltIn(ProviderRecord *p)
    {
        defaults.setString(QStringLiteral("account.providerID@local"), p->idText());
    }
    // Flattens the policy's answer to text that a data row can state: "first/f1" for model f1 of
    // provider first, "none" when no model is chosen.
    QString choice()
    {
        const auto c = Policy::newConversationModel(defaults, list);
        return c ? c->provider->name() + u'/' + c->modelID : QStringLiteral("none");
    }
    // Inserts without saving, so a test that later checks hasChanges() should save first. A null p
    // gives a conversation without a provider. The optional user message is what keeps a
    // conversation from counting as blank.
    ConversationRecord *conversation(ProviderRecord *p, const QString &model, bool withMessage = false)
    {
        auto *c = context->insert(std::make_unique<ConversationRecord>(
            QUuid::createUuid(), QStringLiteral("C"), p ? std::optional<QUuid>(p->id()) : std::nullopt, model,
            QStringLiteral("medium"), QString(), QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc()));
        if (withMessage)
            context->insert(std::make_unique<MessageRecord>(QUuid::createUuid(), MessageRole::user, QStringLiteral("x"),
                                                            QDateTime::currentDateTimeUtc(), false, c));
        return c;
    }
};

} // namespace

class ModelPolicyTest : public QObject {
    Q_OBJECT
private slots:
    // The rows follow the policy's order: the remembered model unless the preference is "server",
    // then the built-in provider's default, then the first model of the first chat provider. A
    // remembered model is passed over when its provider is disabled or makes images, or when the
    // provider no longer offers it.
    void choice_data()
    {
        QTest::addColumn<QString>("preference"); // "" for absent
        QTest::addColumn<QString>("remembered"); // "provider/model" or ""
        QTest::addColumn<QString>("serviceDefault");
        QTest::addColumn<QString>("expected");
        QTest::newRow("last, remembered usable") << "last" << "other/o2" << "s1" << "other/o2";
        QTest::newRow("absent, remembered usable") << "" << "other/o2" << "s1" << "other/o2";
        QTest::newRow("server ignores remembered") << "server" << "other/o2" << "s1" << "service/s1";
        QTest::newRow("remembered on a disabled provider") << "" << "off/x" << "s1" << "service/s1";
        QTest::newRow("remembered on an image provider") << "" << "images/i" << "s1" << "service/s1";
        QTest::newRow("remembered model gone") << "" << "other/gone" << "s1" << "service/s1";
        // The built-in provider offers just s1, so the default "nope" can't be used. The choice
        // then falls to the head of the list, not to service/s1.
        QTest::newRow("default not offered") << "" << "" << "nope" << "first/f1";
        QTest::newRow("nothing remembered, no default") << "" << "" << "" << "first/f1";
    }
    void choice()
    {
        QFETCH(QString, preference);
        QFETCH(QString, remembered);
        QFETCH(QString, serviceDefault);
        QFETCH(QString, expected);
        Providers p;
        // images stands first to show that the fallback passes over a provider of another
        // category; first has the category "unknown" to show that this text still counts as chat.
        // service is added last, so a result of service/s1 can't come from list order.
        p.add(QStringLiteral("images"), {QStringLiteral("i")}, true, QStringLiteral("image"));
        p.add(QStringLiteral("first"), {QStringLiteral("f1"), QStringLiteral("f2")}, true, QStringLiteral("unknown"));
        p.add(QStringLiteral("off"), {QStringLiteral("x")}, false);
        p.add(QStringLiteral("other"), {QStringLiteral("o1"), QStringLiteral("o2")});
        p.makeBuiltIn(p.add(QStringLiteral("service"), {QStringLiteral("s1")}));
        if (!preference.isEmpty())
            p.defaults.setString(QStringLiteral("chat.newConversationModel"), preference);
        if (!remembered.isEmpty()) {
            // In "other/o2" the part before the first slash names the provider and the rest the
            // model. Ids are random in each run, so the provider is looked up by name.
            const QString providerName = remembered.section(u'/', 0, 0);
            for (ProviderRecord *r : p.list)
                if (r->name() == providerName)
                    Policy::rememberLastChatModel(p.defaults, r->id(), remembered.section(u'/', 1));
        }
        // An empty cell removes the key, as storedKeysAreReadStrictly checks, so the last row runs
        // with no default at all.
        Policy::setDefaultChatModelID(p.defaults, serviceDefault);
        QCOMPARE(p.choice(), expected);
        // The remembered keys stay stored even when they are not usable.
        QCOMPARE(Policy::lastChatModelSelection(p.defaults).has_value(), !remembered.isEmpty());
    }

    void onlyTheFirstCandidateIsTried()
    {
        // The provider at the head of the list offers no model, and the policy stops there instead
        // of going on to later/l1. In choice() an image provider at the head is skipped: category
        // decides who is a candidate, an empty model list does not.
        Providers p;
        p.add(QStringLiteral("empty"), {});
        p.add(QStringLiteral("later"), {QStringLiteral("l1")});
        QCOMPARE(p.choice(), QStringLiteral("none"));
        // With no model to choose, a conversation is still made, without a provider and with an
        // empty model, and it is already saved when the call returns.
        ConversationRecord *made = Policy::makeNewConversation(p.defaults, {}, p.list, *p.context);
        QVERIFY(!made->providerID());
        QVERIFY(made->modelID().isEmpty());
        QCOMPARE(made->reasoningRaw(), QStringLiteral("medium"));
        QVERIFY(!p.context->hasChanges());
    }

    void storedKeysAreReadStrictly()
    {
        Providers p;
        // Both keys are present, but the provider id is no UUID, so the whole selection reads as
        // absent; the model id alone isn't enough.
        p.defaults.setString(QStringLiteral("last_chat_provider_id@local"), QStringLiteral("not-a-uuid"));
        p.defaults.setString(QStringLiteral("last_chat_model_id@local"), QStringLiteral("m"));
        QVERIFY(!Policy::lastChatModelSelection(p.defaults));
        // A stored empty text reads as no default. Setting an empty default goes further and
        // removes the key, which the contains() check below tells apart.
        p.defaults.setString(QStringLiteral("corvina_default_chat_model_id@local"), QString());
        QVERIFY(!Policy::defaultChatModelID(p.defaults));
        Policy::setDefaultChatModelID(p.defaults, QStringLiteral("d"));
        QCOMPARE(Policy::defaultChatModelID(p.defaults), QStringLiteral("d"));
        Policy::setDefaultChatModelID(p.defaults, QString());
        QVERIFY(!p.defaults.contains(QStringLiteral("corvina_default_chat_model_id@local")));
        // Another data space has keys of its own.
        Policy::setDefaultChatModelID(p.defaults, QStringLiteral("d"));
        // Lookups so far used the "@local" keys. The default "d" set just above stays under its
        // old key, so it isn't found from the new data space.
        p.defaults.setString(QStringLiteral("data.space.current"), QStringLiteral("acct"));
        QVERIFY(!Policy::defaultChatModelID(p.defaults));
    }

    // Nothing is remembered in these rows, so the choice is first/f1. A blank conversation is
    // reused and moved to that model; with a system prompt or a message it isn't blank, and f1 is
    // then the model of the newly made one.
    void blankConversationsAreReused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("reused");
        QTest::addColumn<QString>("model"); // the model it ends on
        QTest::newRow("on the choice") << "onChoice" << true << "f1";
        QTest::newRow("on an unavailable model") << "gone" << true << "f1";
        QTest::newRow("on another available model, nothing remembered") << "other" << true << "f1";
        QTest::newRow("with a system prompt") << "prompt" << false << "f1";
        QTest::newRow("with a message") << "message" << false << "f1";
    }
    void blankConversationsAreReused()
    {
        QFETCH(QString, kind);
        QFETCH(bool, reused);
        QFETCH(QString, model);
        Providers p;
        ProviderRecord *first = p.add(QStringLiteral("first"), {QStringLiteral("f1"), QStringLiteral("f2")});
        // "gone" starts on "old", which the provider doesn't offer, "other" on f2, and the
        // remaining kinds on f1.
        ConversationRecord *existing = p.conversation(first, kind == u"gone" ? QStringLiteral("old")
                                                            : kind == u"other" ? QStringLiteral("f2")
                                                                               : QStringLiteral("f1"),
                                                      kind == u"message");
        if (kind == u"prompt")
            existing->setSystemPrompt(QStringLiteral("Be kind."));
        // Leaves nothing pending, so unsaved changes at the end could only come from
        // makeNewConversation.
        p.context->save();
        ConversationRecord *opened = Policy::makeNewConversation(p.defaults, {existing}, p.list, *p.context);
        QCOMPARE(opened == existing, reused);
        QCOMPARE(opened->modelID(), model);
        QVERIFY(!p.context->hasChanges());
    }

    // Looking for a blank conversation to reuse reads no message: over a large history the
    // records made of them would stay in the context.
    void lookingForABlankConversationReadsNoMessage()
    {
        Providers p;
        ProviderRecord *first = p.add(QStringLiteral("first"), {QStringLiteral("f1")});
        // Each conversation gets a message, so none can be reused and a new one has to be made.
        for (int i = 0; i < 20; ++i)
            p.conversation(first, QStringLiteral("f1"), true);
        QVERIFY(p.context->save());
        // The main context was given the 20 messages inserted above. A second context starts with
        // none, so its held count shows what the search itself loaded.
        auto fresh = p.container->makeContext();
        const QList<ConversationRecord *> conversations = fresh->fetch<ConversationRecord>();
        QCOMPARE(conversations.size(), 20);
        ConversationRecord *made = Policy::makeNewConversation(p.defaults, conversations, fresh->fetch<ProviderRecord>(), *fresh);
        QVERIFY(!conversations.contains(made));
        QCOMPARE(fresh->heldCount(MessageRecord::entity()), 0);
    }

    void aBlankConversationOnAnAvailableModelStaysWhenSomethingIsRemembered()
    {
        Providers p;
        ProviderRecord *first = p.add(QStringLiteral("first"), {QStringLiteral("f1"), QStringLiteral("f2")});
        // The same setup as the "other" row of blankConversationsAreReused, except that a model is
        // remembered. That is enough to leave the conversation on f2, although the choice would be
        // f1.
        Policy::rememberLastChatModel(p.defaults, first->id(), QStringLiteral("f1"));
        ConversationRecord *existing = p.conversation(first, QStringLiteral("f2"));
        p.context->save();
        QCOMPARE(Policy::makeNewConversation(p.defaults, {existing}, p.list, *p.context), existing);
        QCOMPARE(existing->modelID(), QStringLiteral("f2"));
    }

    // In the row names P is the built-in provider and D its default model. A remembered model or a
    // message protects a conversation whose model is still offered; a blank one with nothing
    // remembered moves to D. A model that P no longer offers is replaced in spite of both.
    void reconcile_data()
    {
        QTest::addColumn<bool>("onBuiltIn");
        QTest::addColumn<bool>("modelOffered");
        QTest::addColumn<bool>("remembered");
        QTest::addColumn<bool>("hasMessages");
        QTest::addColumn<bool>("isDefault");
        QTest::addColumn<bool>("repointed");
        QTest::newRow("elsewhere, remembered") << false << true << true << false << false << false;
        QTest::newRow("elsewhere, with messages") << false << true << false << true << false << false;
        QTest::newRow("elsewhere, blank") << false << true << false << false << false << true;
        QTest::newRow("on P, offered, remembered") << true << true << true << false << false << false;
        QTest::newRow("on P, offered, messages") << true << true << false << true << false << false;
        QTest::newRow("on P, blank, on D") << true << true << false << false << true << false;
        QTest::newRow("on P, blank, not on D") << true << true << false << false << false << true;
        QTest::newRow("on P, model gone, remembered, messages") << true << false << true << true << false << true;
    }
    void reconcile()
    {
        QFETCH(bool, onBuiltIn);
        QFETCH(bool, modelOffered);
        QFETCH(bool, remembered);
        QFETCH(bool, hasMessages);
        QFETCH(bool, isDefault);
        QFETCH(bool, repointed);
        Providers p;
        ProviderRecord *other = p.add(QStringLiteral("other"), {QStringLiteral("o1")});
        ProviderRecord *service = p.add(QStringLiteral("service"), {QStringLiteral("d"), QStringLiteral("s2")});
        p.makeBuiltIn(service);
        Policy::setDefaultChatModelID(p.defaults, QStringLiteral("d"));
        // The remembered pair is other/o1 even when the conversation is on service, so what
        // protects the conversation is that something is remembered, not that it matches.
        if (remembered)
            Policy::rememberLastChatModel(p.defaults, other->id(), QStringLiteral("o1"));
        // modelOffered and isDefault count only on the built-in provider: elsewhere the model is
        // o1, and a dropped model takes precedence over isDefault.
        const QString model = !onBuiltIn ? QStringLiteral("o1")
                              : !modelOffered ? QStringLiteral("dropped")
                              : isDefault ? QStringLiteral("d")
                                          : QStringLiteral("s2");
        ConversationRecord *c = p.conversation(onBuiltIn ? service : other, model, hasMessages);
        p.context->save();
        Policy::reconcileLastChatModel(p.defaults, *service, *p.context);
        // The last condition serves the row "on P, blank, on D": that conversation ends on service
        // with "d" because it began there, which must not count as repointed.
        QCOMPARE(c->providerID() == service->id() && c->modelID() == u"d" && (model != u"d"), repointed);
        if (!repointed)
            QCOMPARE(c->modelID(), model);
        QVERIFY(!p.context->hasChanges());
    }

    void reconcileForgetsARememberedModelTheServiceDropped()
    {
        Providers p;
        ProviderRecord *service = p.add(QStringLiteral("service"), {QStringLiteral("d")});
        p.makeBuiltIn(service);
        Policy::setDefaultChatModelID(p.defaults, QStringLiteral("d"));
        // "dropped" isn't among the models of service, so reconciling clears the remembered pair,
        // even though the store holds no conversation.
        Policy::rememberLastChatModel(p.defaults, service->id(), QStringLiteral("dropped"));
        Policy::reconcileLastChatModel(p.defaults, *service, *p.context);
        QVERIFY(!Policy::lastChatModelSelection(p.defaults));
        // A disabled built-in provider changes nothing.
        Policy::rememberLastChatModel(p.defaults, service->id(), QStringLiteral("dropped"));
        // The same stale pair was stored again and survives this time, because the provider is
        // disabled before the second call.
        service->setIsEnabled(false);
        Policy::reconcileLastChatModel(p.defaults, *service, *p.context);
        QVERIFY(Policy::lastChatModelSelection(p.defaults));
    }
};

HALVERN_TEST(ModelPolicyTest)
#include "ModelPolicyTest.moc"
