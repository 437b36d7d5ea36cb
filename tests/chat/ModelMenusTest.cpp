/*
 * Runs ModelMenus against a ChatView on a fixture's records and follows each pick to where it ends
 * up: the conversation, the view's open switch question, and the last selection kept in the
 * defaults. The usual order is to alter the records, save, make the view and then call setView.
 * The fixture starts with a provider P whose model "vision", shown as "V", is the conversation's,
 * and with a second model "text" that takes no image input. Checks that the context has no changes
 * left prove that a pick was saved and not merely set. The last test covers ComposerActions, which
 * opens the settings when there is no model to pick.
 */
#include "ChatTestSupport.h"
#include "TestRegistry.h"

#include "chat/controller/NewConversationModelPolicy.h"
#include "chat/screen/ComposerActions.h"
#include "chat/screen/ModelMenus.h"
#include "model/store/StoreError.h"
#include "platform/i18n/Localization.h"

#include <QSignalSpy>
#include <QTest>

using namespace halvern;
using namespace halvern::test;

namespace {

// "Provider/model" of every ticked model item, and the providers listed, in menu order.
struct MenuShape {
    QStringList providers;
    QStringList ticked;
};

// Flattens the nested variant maps the menu is drawn from. It gathers every ticked item instead of
// stopping at the first, so a model id ticked under two providers shows up as two entries and
// fails the comparison.
MenuShape shapeOf(const ModelMenus &menus)
{
    MenuShape shape;
    for (const QVariant &entry : menus.providers()) {
        const QVariantMap provider = entry.toMap();
        shape.providers.append(provider.value(QStringLiteral("name")).toString());
        for (const QVariant &item : provider.value(QStringLiteral("models")).toList())
            if (item.toMap().value(QStringLiteral("checked")).toBool())
                shape.ticked.append(provider.value(QStringLiteral("name")).toString() + u'/'
                                    + item.toMap().value(QStringLiteral("id")).toString());
    }
    return shape;
}

// The context takes ownership of the record, and the returned pointer is only borrowed from it.
// Nothing is saved here; the caller saves once its whole setup is done.
ProviderRecord *addProvider(ChatFixture &f, const QString &name, const QList<ModelOption> &models,
                            const QString &category = QStringLiteral("chat"))
{
    auto *provider = f.context->insert(std::make_unique<ProviderRecord>(
        QUuid::createUuid(), name, ProviderKind::openAI, ProviderCategory::chat, QStringLiteral("http://127.0.0.1:1"),
        models, true, QStringLiteral("cred"), f.at(10)));
    // Set through the raw text so that a test can pass a category by its stored name, as the
    // "image" setup does.
    provider->setCategoryRaw(category);
    return provider;
}

// Takes vision before reasoning, whereas ModelOption is filled with reasoning first, so mind the
// order when adding rows. The name is the id in capitals ("think" becomes "THINK"), which lets a
// title check tell the name from the id.
ModelOption model(const QString &id, bool vision, bool reasoning)
{
    return ModelOption{id, id.toUpper(), reasoning, vision, {}};
}

} // namespace

// The model and reasoning menus over a real store: what they list and tick, the capsule's
// title, a pick that switches or asks first, the answers to that question, the level picks.
class ModelMenusTest : public QObject {
    Q_OBJECT

private slots:
    void capsuleShowsTheModelPartOfTheName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        // The rule behind these rows: show what follows the last slash, unless nothing follows it,
        // in which case the whole name stays.
        QTest::newRow("plain") << "GPT-4o" << "GPT-4o";
        QTest::newRow("vendor/model") << "openai/gpt-4o" << "gpt-4o";
        QTest::newRow("last slash counts") << "a/b/c" << "c";
        QTest::newRow("ends with the slash") << "vendor/" << "vendor/";
        QTest::newRow("starts with the slash") << "/model" << "model";
        // The model exists and only its name is empty, so the capsule stays empty and does not
        // show the "choose a model" text.
        QTest::newRow("empty") << "" << "";
    }
    void capsuleShowsTheModelPartOfTheName()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        ChatFixture f;
        // Keeps the id "vision", which the conversation already holds, so the renamed model is the
        // current one without touching the conversation.
        f.provider->setModels({ModelOption{QStringLiteral("vision"), name, false, true, {}}});
        f.context->save();
        auto view = f.makeView();
        // Declared after the view, so the menus are destroyed before the view they point to.
        ModelMenus menus;
        menus.setView(view.get());
        QCOMPARE(menus.modelMenuTitle(), shown);
    }

    // Which providers are listed, which model is ticked, and what the capsule shows.
    void menusFollowTheConversation_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("providers");
        QTest::addColumn<QStringList>("ticked");
        QTest::addColumn<QString>("title"); // "" stands for the localised "choose a model"
        QTest::addColumn<bool>("hasProvider");
        QTest::addColumn<bool>("reasoningMenu");
        const QStringList onlyP{QStringLiteral("P")};
        QTest::newRow("current model") << "current" << onlyP << QStringList{"P/vision"} << "V" << true << false;
        QTest::newRow("reasoning model") << "reasoning" << onlyP << QStringList{"P/think"} << "THINK" << true << true;
        QTest::newRow("no providers") << "none" << QStringList{} << QStringList{} << "" << false << false;
        // The provider still resolves although its model is gone, so hasProvider is true while
        // nothing is ticked and the title asks for a model.
        QTest::newRow("stale model") << "stale" << onlyP << QStringList{} << "" << true << false;
        // The conversation still names P, which is off. Q is listed, but the menus do not move the
        // conversation over to it.
        QTest::newRow("disabled provider") << "disabled" << QStringList{"Q"} << QStringList{} << "" << false << false;
        QTest::newRow("image provider named") << "image" << onlyP << QStringList{} << "" << false << false;
        QTest::newRow("empty model list is still listed") << "empty" << QStringList{"P", "E"} << QStringList{"P/vision"}
                                                         << "V" << true << false;
    }
    void menusFollowTheConversation()
    {
        QFETCH(QString, setup);
        QFETCH(QStringList, providers);
        QFETCH(QStringList, ticked);
        QFETCH(QString, title);
        QFETCH(bool, hasProvider);
        QFETCH(bool, reasoningMenu);
        ChatFixture f;
        if (setup == u"reasoning") {
            // The list keeps "vision" beside "think", so the tick has to follow the conversation's
            // model and not the only entry.
            f.provider->setModels({model(QStringLiteral("vision"), true, false), model(QStringLiteral("think"), false, true)});
            f.conversation->setModelID(QStringLiteral("think"));
        } else if (setup == u"none") {
            f.provider->setIsEnabled(false);
        } else if (setup == u"stale") {
            f.conversation->setModelID(QStringLiteral("gone"));
        } else if (setup == u"disabled") {
            f.provider->setIsEnabled(false);
            addProvider(f, QStringLiteral("Q"), {model(QStringLiteral("q1"), false, false)});
        } else if (setup == u"image") {
            ProviderRecord *images = addProvider(f, QStringLiteral("I"), {model(QStringLiteral("vision"), true, false)},
                                                 QStringLiteral("image"));
            f.conversation->setProviderID(images->id());
        } else if (setup == u"empty") {
            addProvider(f, QStringLiteral("E"), {});
        }
        // Stores the setup before the view is made, so the menus are read from saved records.
        f.context->save();
        auto view = f.makeView();
        ModelMenus menus;
        menus.setView(view.get());

        const MenuShape shape = shapeOf(menus);
        QCOMPARE(shape.providers, providers);
        QCOMPARE(shape.ticked, ticked);
        // Counts the listed providers, not the conversation's own: in the "disabled provider" row
        // this is true while currentProvider is null.
        QCOMPARE(menus.hasProviders(), !providers.isEmpty());
        QCOMPARE(menus.modelMenuTitle(), title.isEmpty() ? localized(QStringLiteral("chat.menu.selectModel")) : title);
        QCOMPARE(menus.currentProvider() != nullptr, hasProvider);
        QCOMPARE(menus.showsReasoningMenu(), reasoningMenu);
    }

    // A model without image input asks first only while attachments wait and the service's
    // media upload is unavailable; the level resets to medium only for a model that does not
    // reason.
    void pickSwitchesOrAsks_data()
    {
        QTest::addColumn<bool>("vision");
        QTest::addColumn<bool>("reasoning");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("serviceKey");
        QTest::addColumn<bool>("asks");
        QTest::addColumn<QString>("level");
        // The level stays "high" because nothing changes until the question is answered, although
        // the new model does not reason.
        QTest::newRow("no image input, attachments, no key") << false << false << true << false << true << "high";
        QTest::newRow("no image input, attachments, key") << false << false << true << true << false << "medium";
        QTest::newRow("no image input, nothing waits") << false << false << false << false << false << "medium";
        QTest::newRow("image input, attachments") << true << false << true << false << false << "medium";
        QTest::newRow("reasoning model keeps the level") << true << true << false << false << false << "high";
        // Asking depends on image input alone; that the model reasons does not spare the question.
        QTest::newRow("asking keeps the level too") << false << true << true << false << true << "high";
    }
    void pickSwitchesOrAsks()
    {
        QFETCH(bool, vision);
        QFETCH(bool, reasoning);
        QFETCH(bool, pending);
        QFETCH(bool, serviceKey);
        QFETCH(bool, asks);
        QFETCH(QString, level);
        ChatFixture f;
        ProviderRecord *target = addProvider(f, QStringLiteral("Q"), {model(QStringLiteral("next"), vision, reasoning)});
        // Starts away from "medium", the level a reset gives, so that a reset can be told from a
        // level left alone.
        f.conversation->setReasoningRaw(QStringLiteral("high"));
        f.context->save();
        // The environment's callback holds this by reference, so it has to be declared before the
        // view and outlive it.
        bool keyPresent = false;
        ChatEnvironment env = f.environment();
        env.serviceMediaAvailable = [&keyPresent] { return keyPresent; };
        // Built directly instead of with makeView, because the view needs the altered environment.
        ChatView view(f.context, f.conversation, env);
        // The key arrives after the screen opened: the pick reads it anew.
        keyPresent = serviceKey;
        if (pending)
            view.addPendingAttachment(QStringLiteral("file"), QStringLiteral("notes.txt"), QStringLiteral("text/plain"), "hi");
        ModelMenus menus;
        menus.setView(&view);
        QSignalSpy asked(&menus, &ModelMenus::switchCandidateChanged);

        menus.pickModel(Record::uuidText(target->id()), QStringLiteral("next"));

        QCOMPARE(menus.hasSwitchCandidate(), asks);
        QCOMPARE(asked.size(), asks ? 1 : 0);
        QCOMPARE(f.conversation->reasoningRaw(), level);
        // Holds for both outcomes: a switch has been saved, and a question has left the records
        // untouched.
        QVERIFY(!f.context->hasChanges());
        if (asks) {
            QCOMPARE(f.conversation->providerID(), f.provider->id());
            QCOMPARE(f.conversation->modelID(), QStringLiteral("vision"));
            QCOMPARE(view.modelSwitchCandidate()->providerID, target->id());
            QCOMPARE(view.modelSwitchCandidate()->modelID, QStringLiteral("next"));
            // The question carries the pending reset with it, so the level can be changed when the
            // switch is confirmed.
            QCOMPARE(view.modelSwitchCandidate()->resetReasoning, !reasoning);
            // A model that was only asked about must not become the default for new conversations.
            QVERIFY(!NewConversationModelPolicy::lastChatModelSelection(f.defaults));
            return;
        }
        QCOMPARE(f.conversation->providerID(), target->id());
        QCOMPARE(f.conversation->modelID(), QStringLiteral("next"));
        // A switch that goes ahead without asking keeps the waiting attachment, even for a model
        // without image input.
        QCOMPARE(view.pendingAttachmentCount(), pending ? 1 : 0);
        const auto remembered = NewConversationModelPolicy::lastChatModelSelection(f.defaults);
        QVERIFY(remembered);
        QCOMPARE(remembered->providerID, target->id());
        QCOMPARE(remembered->modelID, QStringLiteral("next"));
        // The menu ticks the new model.
        QCOMPARE(shapeOf(menus).ticked, QStringList{QStringLiteral("Q/next")});
    }

    void picksOfGoneModelsDoNothing()
    {
        ChatFixture f;
        auto view = f.makeView();
        ModelMenus menus;
        menus.setView(view.get());
        // Two ways to miss: a known provider with an unknown model, then an unknown provider with
        // a model id that exists elsewhere. Both halves of the pair have to match.
        menus.pickModel(Record::uuidText(f.provider->id()), QStringLiteral("gone"));
        menus.pickModel(Record::uuidText(QUuid::createUuid()), QStringLiteral("text"));
        QCOMPARE(f.conversation->modelID(), QStringLiteral("vision"));
        QCOMPARE(f.conversation->providerID(), f.provider->id());
    }

    void answersToTheSwitchQuestion_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("attachments");
        // Clearing drops both attachments, the text file as well as the image.
        QTest::newRow("clear") << "clear" << "text" << 0;
        QTest::newRow("keep") << "keep" << "text" << 2;
        QTest::newRow("cancel") << "cancel" << "vision" << 2;
    }
    void answersToTheSwitchQuestion()
    {
        QFETCH(QString, answer);
        QFETCH(QString, model);
        QFETCH(int, attachments);
        ChatFixture f;
        auto view = f.makeView();
        view->addPendingAttachment(QStringLiteral("file"), QStringLiteral("a.txt"), QStringLiteral("text/plain"), "a");
        view->addPendingAttachment(QStringLiteral("image"), QStringLiteral("b.jpg"), QStringLiteral("image/jpeg"), "b");
        ModelMenus menus;
        menus.setView(view.get());
        // The target belongs to the same provider, so the question depends on the model and the
        // waiting attachments, not on a change of provider.
        menus.pickModel(Record::uuidText(f.provider->id()), QStringLiteral("text"));
        QVERIFY(menus.hasSwitchCandidate());

        if (answer == u"clear")
            menus.switchModelClearingAttachments();
        else if (answer == u"keep")
            menus.switchModelKeepingAttachments();
        else
            menus.cancelModelSwitch();

        QVERIFY(!menus.hasSwitchCandidate());
        QCOMPARE(f.conversation->modelID(), model);
        QCOMPARE(view->pendingAttachmentCount(), attachments);
        QVERIFY(!f.context->hasChanges());
        // A second answer finds no question and changes nothing.
        menus.switchModelClearingAttachments();
        // The "keep" and "cancel" rows matter most here: a question left open would let this late
        // clear remove their two attachments, and would move the cancelled conversation to "text".
        QCOMPARE(f.conversation->modelID(), model);
        QCOMPARE(view->pendingAttachmentCount(), attachments);
    }

    void reasoningPicksAreSaved()
    {
        ChatFixture f;
        // Replaces the models with a single one that reasons, under the id the conversation
        // already uses.
        f.provider->setModels({model(QStringLiteral("vision"), true, true)});
        f.context->save();
        auto view = f.makeView();
        ModelMenus menus;
        menus.setView(view.get());
        QCOMPARE(menus.reasoningKey(), QStringLiteral("reasoning.medium"));
        QStringList levels, checked;
        for (const QVariant &level : menus.reasoningLevels()) {
            levels.append(level.toMap().value(QStringLiteral("key")).toString());
            if (level.toMap().value(QStringLiteral("checked")).toBool())
                checked.append(level.toMap().value(QStringLiteral("raw")).toString());
        }
        // The order is part of the check: the menu lists the levels from off up to max.
        QCOMPARE(levels, (QStringList{"reasoning.off", "reasoning.low", "reasoning.medium", "reasoning.high", "reasoning.max"}));
        QCOMPARE(checked, QStringList{QStringLiteral("medium")});

        QSignalSpy changed(&menus, &ModelMenus::changed);
        menus.pickReasoning(QStringLiteral("max"));
        QCOMPARE(f.conversation->reasoning(), ReasoningLevel::max);
        QVERIFY(!f.context->hasChanges());
        QCOMPARE(menus.reasoningKey(), QStringLiteral("reasoning.max"));
        // The exact number of notifications is left open; the menu only has to be told at least
        // once.
        QVERIFY(changed.size() >= 1);

        // An unknown level is ignored.
        menus.pickReasoning(QStringLiteral("extreme"));
        QCOMPARE(f.conversation->reasoningRaw(), QStringLiteral("max"));

        // A save that fails rolls back: the menu shows what the conversation holds again.
        f.context->setBeforeCommitHook([] { throw StoreError(StoreError::Kind::Transient, 13, "disk full"); });
        menus.pickReasoning(QStringLiteral("off"));
        // Takes the hook off again so that no later save on this context fails.
        f.context->setBeforeCommitHook({});
        // "max" is the last level that was saved, so the rejected "off" must be gone from both the
        // record and the menu.
        QCOMPARE(f.conversation->reasoningRaw(), QStringLiteral("max"));
        QCOMPARE(menus.reasoningKey(), QStringLiteral("reasoning.max"));
    }

    // A provider switched off in the settings leaves the menus at once; a save that changes
    // nothing they draw does not redraw them.
    void menusFollowSavedProviderChanges()
    {
        ChatFixture f;
        auto view = f.makeView();
        ModelMenus menus;
        menus.setView(view.get());
        // Attached after setView, so the counts below start at zero and cover only the saves.
        QSignalSpy changed(&menus, &ModelMenus::changed);

        // The title belongs to the very conversation the menus show, so this save does reach a
        // record they read, yet it must raise no signal.
        f.conversation->setTitle(QStringLiteral("Renamed"));
        f.context->save();
        QCOMPARE(changed.size(), 0);

        f.provider->setIsEnabled(false);
        f.context->save();
        // Exactly one: a single saved change must not redraw the menus several times.
        QCOMPARE(changed.size(), 1);
        QVERIFY(!menus.hasProviders());
        QVERIFY(!menus.currentProvider());

        f.provider->setIsEnabled(true);
        f.context->save();
        QCOMPARE(changed.size(), 2);
        // The conversation kept its provider and model ids while P was off, so switching P on
        // again restores the selection without a new pick.
        QCOMPARE(menus.currentProvider(), f.provider);
        QCOMPARE(menus.modelMenuTitle(), QStringLiteral("V"));
    }

    void configureOpensTheSettings()
    {
        ChatFixture f;
        auto view = f.makeView();
        // The no-model prompt's button uses the composer's action.
        ComposerActions actions;
        actions.setView(view.get());
        // Navigation goes through the defaults: the action stores the tab and the pane, and the
        // test reads them back without a settings window.
        actions.openSettings();
        QCOMPARE(f.defaults.stringOr(QStringLiteral("active_tab"), QString()), QStringLiteral("settings"));
        // On the pane where a provider, and so a model, is added.
        QCOMPARE(f.defaults.stringOr(QStringLiteral("mac.settings.tab"), QString()), QStringLiteral("providers"));
    }
};

HALVERN_TEST(ModelMenusTest)
#include "ModelMenusTest.moc"
