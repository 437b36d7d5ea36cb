/*
 * Exercises the chat screen's logic without drawing a window, by calling the view object and its
 * helpers directly. Most tests build a ChatFixture, write the conversation, provider or preference
 * state, and then ask makeView for a ChatView that reads it. ComposerActions, FollowTracker,
 * MessageListModel and AttachmentIntake get that view through setView and are driven from there.
 * Declaration order matters: fixture, view, helper, then signal spy, so that each is destroyed
 * before the object it refers to. Sends and file imports finish later, so those tests wait with
 * the QTRY macros. Slots ending in _data supply the rows for the slot of the same name.
 */
#include "ChatTestSupport.h"
#include "TestRegistry.h"

#include "chat/controller/AttachmentRules.h"
#include "chat/screen/AttachmentIntake.h"
#include "chat/screen/ComposerActions.h"
#include "chat/screen/FollowTracker.h"
#include "chat/screen/MessageListModel.h"
#include "chat/screen/SummaryDivider.h"
#include "model/store/Record.h"
#include "platform/i18n/Localization.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace halvern;
using namespace halvern::test;

// Lets the nested list travel through a QVariant, which is how Qt Test stores column values. The
// followRules rows use it for their geometry readings.
Q_DECLARE_METATYPE(QList<QList<double>>)

// The chat screen's decisions: which provider is current, the project folder and permission
// mode by chat mode, what the composer may send, following a stream, and the list's rows.
class ChatScreenTest : public QObject {
    Q_OBJECT

private slots:
    // The image and video rows are enabled providers that still do not count as current, so
    // category and enabled state are tested apart. An unknown category such as "search" is
    // accepted.
    void currentProvider_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("current");
        QTest::newRow("chat, enabled") << "chat" << true << true;
        QTest::newRow("other category counts as chat") << "search" << true << true;
        QTest::newRow("chat, disabled") << "chat" << false << false;
        QTest::newRow("image") << "image" << true << false;
        QTest::newRow("video") << "video" << true << false;
    }
    // The view is built after the provider is changed, so the first checks cover the state it
    // reads at creation. The draft is plain text, which leaves the provider as the only thing that
    // can block sending.
    void currentProvider()
    {
        QFETCH(QString, category);
        QFETCH(bool, enabled);
        QFETCH(bool, current);
        ChatFixture f;
        f.provider->setCategoryRaw(category);
        f.provider->setIsEnabled(enabled);
        auto view = f.makeView();
        view->setDraft(QStringLiteral("Hello"));
        QCOMPARE(view->currentProvider() != nullptr, current);
        QCOMPARE(view->currentModel().has_value(), current);
        QCOMPARE(view->canSend(), current);
        // Switching the provider back on restores it at once.
        f.provider->setCategoryRaw(QStringLiteral("chat"));
        // Nothing is saved between these setters and the check, so the view has to notice the
        // unsaved change on the live provider record.
        f.provider->setIsEnabled(true);
        QCOMPARE(view->currentProvider(), f.provider);
    }

    // Only code mode with a folder that still exists on disk shows a workspace. The chat and
    // roleplay rows keep a valid folder, which proves that the mode alone hides it.
    void workspaceFollowsTheMode_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("folder"); // "existing", "deleted" or "none"
        QTest::addColumn<bool>("shown");
        QTest::newRow("code, existing folder") << "code" << "existing" << true;
        QTest::newRow("code, deleted folder") << "code" << "deleted" << false;
        QTest::newRow("code, no folder") << "code" << "none" << false;
        QTest::newRow("chat, existing folder") << "chat" << "existing" << false;
        QTest::newRow("roleplay, existing folder") << "roleplay" << "existing" << false;
    }
    void workspaceFollowsTheMode()
    {
        QFETCH(QString, mode);
        QFETCH(QString, folder);
        QFETCH(bool, shown);
        ChatFixture f;
        f.defaults.setString(QStringLiteral("mac.chatMode"), mode);
        // The directory is created for each row, even for "none", where it exists but the
        // conversation has no path to it.
        const QString path = f.dir.filePath(QStringLiteral("project"));
        QDir().mkpath(path);
        if (folder != u"none")
            f.conversation->setWorkspacePath(path);
        // The folder goes only after its path was stored, so the conversation is left with a path
        // that leads nowhere. Removing it before the view is built means the view meets the
        // missing folder on its first read.
        if (folder == u"deleted")
            QDir(path).removeRecursively();
        auto view = f.makeView();
        QCOMPARE(view->workspaceURL().has_value(), shown);
        if (shown)
            QCOMPARE(*view->workspaceURL(), QDir::cleanPath(path));
    }

    // The conversation stores bypass in each row, so the expected value differs only by chat mode.
    // Outside code mode the stored value is overridden and the warning banner stays hidden.
    void permissionModeIsManualOutsideCodeMode_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("effective");
        QTest::addColumn<bool>("banner");
        QTest::newRow("code") << "code" << "bypass" << true;
        QTest::newRow("chat") << "chat" << "manual" << false;
        QTest::newRow("roleplay") << "roleplay" << "manual" << false;
    }
    void permissionModeIsManualOutsideCodeMode()
    {
        QFETCH(QString, mode);
        QFETCH(QString, effective);
        QFETCH(bool, banner);
        ChatFixture f;
        f.conversation->setPermissionMode(AgentPermissionMode::bypass);
        f.defaults.setString(QStringLiteral("mac.chatMode"), mode);
        auto view = f.makeView();
        ComposerActions actions;
        actions.setView(view.get());
        QCOMPARE(actions.permissionMode(), effective);
        QCOMPARE(actions.showsBypassBanner(), banner);
        // The mode follows the preference at once.
        QSignalSpy changed(&actions, &ComposerActions::stateChanged);
        // Flips between code and another mode: a code row drops to manual, while chat and roleplay
        // rows switch to code and get bypass. The second case shows that the stored permission
        // mode was only masked, not overwritten. The spy is created after setView, so signals from
        // attaching the view cannot satisfy the check below.
        f.defaults.setString(QStringLiteral("mac.chatMode"), mode == u"code" ? QStringLiteral("chat") : QStringLiteral("code"));
        QVERIFY(!changed.isEmpty());
        QCOMPARE(actions.permissionMode(), mode == u"code" ? QStringLiteral("manual") : QStringLiteral("bypass"));
    }

    // Sending needs a usable provider plus either text that is more than whitespace or an
    // attachment. An attachment makes up for a blank draft, but text does not make up for a
    // missing provider.
    void canSend_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<bool>("attachment");
        QTest::addColumn<bool>("provider");
        QTest::addColumn<bool>("canSend");
        QTest::newRow("text") << "Hi" << false << true << true;
        QTest::newRow("blank text") << " \n\t" << false << true << false;
        QTest::newRow("attachment only") << "" << true << true << true;
        QTest::newRow("attachment, blank text") << "  " << true << true << true;
        QTest::newRow("text, provider gone") << "Hi" << false << false << false;
    }
    void canSend()
    {
        QFETCH(QString, draft);
        QFETCH(bool, attachment);
        QFETCH(bool, provider);
        QFETCH(bool, canSend);
        ChatFixture f;
        // A fresh random ID matches no stored provider, which leaves the conversation pointing at
        // one that is gone. The fixture's provider still exists, so the view must not fall back to
        // it.
        if (!provider)
            f.conversation->setProviderID(QUuid::createUuid());
        auto view = f.makeView();
        view->setDraft(draft);
        if (attachment)
            view->addPendingAttachment(QStringLiteral("file"), QStringLiteral("a.txt"), QStringLiteral("text/plain"), "abc");
        QCOMPARE(view->canSend(), canSend);
    }

    // Each case: geometry readings (content offset, visible height, content height, and 0 when
    // the view stood still and only rows changed height) in order, then the flags after the last
    // one and how often the list was asked back to the end.
    void followRules_data()
    {
        QTest::addColumn<QList<QList<double>>>("samples");
        QTest::addColumn<bool>("atBottom");
        QTest::addColumn<bool>("following");
        QTest::addColumn<int>("askedBack");
        using S = QList<QList<double>>;
        // The distance to the end is content height minus offset minus visible height, here 1000 -
        // 900 - 100 = 0.
        QTest::newRow("at the end") << S{{900, 100, 1000}} << true << true << 0;
        // The new distance is 1100 - 900 - 100 = 100, so the view is no longer at the bottom. The
        // offset did not move, and growth alone must not end following, or the first long reply
        // would break it.
        QTest::newRow("content grows below the end") << S{{900, 100, 1000}, {900, 100, 1100}} << false << true << 0;
        // Moving from 900 to 898 is an upward scroll of 2 at a distance of 102, which is enough to
        // stop. The row with 899 moves by 1 and is tolerated as jitter.
        QTest::newRow("up by 2 away from the end stops") << S{{900, 100, 1100}, {898, 100, 1100}} << false << false << 0;
        QTest::newRow("up by 20 from the end stops") << S{{900, 100, 1000}, {880, 100, 1000}} << false << false << 0;
        QTest::newRow("up by 1 keeps following") << S{{900, 100, 1100}, {899, 100, 1100}} << false << true << 0;
        // The same upward move of 2 leaves only 1000 - 898 - 100 = 2 to the end, inside the 12
        // margin. Being at the end wins over the upward move, so following goes on.
        QTest::newRow("up by 2 within 12 of the end keeps following") << S{{900, 100, 1000}, {898, 100, 1000}} << true << true << 0;
        // After the stop at 880, moving down to 885 leaves a distance of 15. Scrolling down is not
        // enough to resume; the view has to come within the margin.
        QTest::newRow("down short of the end stays stopped") << S{{900, 100, 1000}, {880, 100, 1000}, {885, 100, 1000}} << false << false << 0;
        // The limit is inclusive: 1000 - 888 - 100 = 12 still counts as the end, while 887 in the
        // next row gives 13 and does not.
        QTest::newRow("back within 12 of the end resumes") << S{{900, 100, 1000}, {880, 100, 1000}, {888, 100, 1000}} << true << true << 0;
        QTest::newRow("13 from the end is not the end") << S{{900, 100, 1000}, {880, 100, 1000}, {887, 100, 1000}} << false << false << 0;
        // The fourth value 0 marks a reading caused by row heights, not by the user. The offset
        // falls by 200, which would otherwise read as scrolling up, so the tracker asks the list
        // to return to the end and leaves both flags set.
        QTest::newRow("rows shrink while following: back to the end")
            << S{{900, 100, 1000}, {700, 100, 1000, 0}} << true << true << 1;
        // Here the offset is unchanged and the distance becomes 1200 - 900 - 100 = 200. Compare
        // the row where content grows with the view counted as moved: there the flag at the bottom
        // drops and no request is made.
        QTest::newRow("rows grow while following: back to the end")
            << S{{900, 100, 1000}, {900, 100, 1200, 0}} << true << true << 1;
        // The user has already scrolled away at 880, so a layout change must not pull the list
        // back down. No request is made even though the distance is now 200.
        QTest::newRow("rows change while stopped: stays") << S{{900, 100, 1000}, {880, 100, 1000}, {700, 100, 1000, 0}}
                                                          << false << false << 0;
        // The distance is only 1000 - 895 - 100 = 5, so the list already counts as being at the
        // end and no request is needed.
        QTest::newRow("rows change within 12 of the end") << S{{900, 100, 1000}, {895, 100, 1000, 0}} << true << true << 0;
    }
    void followRules()
    {
        QFETCH(QList<QList<double>>, samples);
        QFETCH(bool, atBottom);
        QFETCH(bool, following);
        QFETCH(int, askedBack);
        ChatFixture f;
        auto view = f.makeView();
        FollowTracker tracker;
        tracker.setView(view.get());
        QSignalSpy endMoved(&tracker, &FollowTracker::endMoved);
        // Three values mean that the view itself moved; a fourth value of 0 means it stood still.
        // The readings must be replayed in order, because the tracker judges each one against what
        // came before.
        for (const QList<double> &s : samples)
            tracker.observe(s[0], s[1], s[2], s.size() < 4 || s[3] != 0);
        QCOMPARE(view->isAtBottom(), atBottom);
        QCOMPARE(view->autoFollow(), following);
        QCOMPARE(endMoved.size(), askedBack);
    }

    // Following and being at the bottom are separate flags. The reading at 500 is 400 short of the
    // end and stops following; resumeFollowing turns following on at once, but only a later
    // reading at the end may set the bottom flag.
    void theJumpButtonFollowsAgain()
    {
        ChatFixture f;
        auto view = f.makeView();
        FollowTracker tracker;
        tracker.setView(view.get());
        tracker.observe(900, 100, 1000);
        tracker.observe(500, 100, 1000);
        QVERIFY(!view->autoFollow());
        tracker.resumeFollowing();
        QVERIFY(view->autoFollow());
        QVERIFY(!view->isAtBottom()); // until the scroll reaches the end
        tracker.observe(900, 100, 1000);
        QVERIFY(view->isAtBottom());
    }

    // Appends, streamed changes and deletions reach the list as row changes, never a reset.
    void rowsChangeInPlace()
    {
        ChatFixture f;
        MessageRecord *first = f.addMessage(MessageRole::user, QStringLiteral("one"));
        MessageRecord *second = f.addMessage(MessageRole::assistant, QStringLiteral("two"));
        f.context->save();
        auto view = f.makeView();
        MessageListModel rows;
        rows.setView(view.get());
        QCOMPARE(rows.rowCount(), 2);
        // The spies start after the two existing messages are loaded, so the counts below cover
        // only later changes. The reset spy is checked last and therefore spans the insertions,
        // the edits and the deletion.
        QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);

        MessageRecord *third = f.addMessage(MessageRole::assistant, QString());
        // Adding the record does not by itself promise a new row; the refresh makes the view sort
        // its messages again, and the model turns the difference into an insertion. The message is
        // not saved first, so unsaved records must be included.
        view->refreshSortedMessages();
        // Newest first: the new reply comes in at row 0, above the others.
        QCOMPARE(inserted.size(), 1);
        // rowsInserted carries the parent, the first row and the last row, so arguments 1 and 2
        // both being 0 means exactly one row was inserted.
        QCOMPARE(inserted.at(0).at(1).toInt(), 0);
        QCOMPARE(inserted.at(0).at(2).toInt(), 0);
        QCOMPARE(rows.data(rows.index(0), MessageListModel::MessageIDRole).toString(), third->idText());
        QCOMPARE(rows.data(rows.index(2), MessageListModel::MessageIDRole).toString(), first->idText());

        // A streamed token changes only the streaming row.
        third->setContent(QStringLiteral("Hel"));
        // Each content change gives its own dataChanged signal, two in all, without a refresh: the
        // model follows the record directly. The loop below checks the top-left and bottom-right
        // index, so the range must not spill over to other rows.
        third->setContent(QStringLiteral("Hello"));
        QCOMPARE(changed.size(), 2);
        for (const QList<QVariant> &args : changed) {
            QCOMPARE(args.at(0).toModelIndex().row(), 0);
            QCOMPARE(args.at(1).toModelIndex().row(), 0);
        }
        QCOMPARE(rows.data(rows.index(0), MessageListModel::ContentRole).toString(), QStringLiteral("Hello"));

        view->deleteMessage(second);
        f.context->save();
        view->refreshSortedMessages();
        QCOMPARE(removed.size(), 1);
        // Before the deletion the rows are third, second, first, so the second message leaves from
        // row 1. The first message then moves up from row 2 to row 1, and rowOf must give the new
        // positions.
        QCOMPARE(removed.at(0).at(1).toInt(), 1);
        QCOMPARE(rows.rowCount(), 2);
        QCOMPARE(rows.data(rows.index(1), MessageListModel::MessageIDRole).toString(), first->idText());
        QCOMPARE(rows.rowOf(third->idText()), 0);
        QCOMPARE(rows.rowOf(first->idText()), 1);

        // A send and its reply: each new message comes in at row 0, the newest lowest.
        const qsizetype before = inserted.size();
        MessageRecord *fourth = f.addMessage(MessageRole::user, QStringLiteral("four"));
        MessageRecord *fifth = f.addMessage(MessageRole::assistant, QStringLiteral("five"));
        view->refreshSortedMessages();
        // Two messages arrive in one refresh. The model may report them as one range or as two
        // insertions; both pass as long as each starts at row 0. The rowOf checks below then fix
        // the final order.
        QVERIFY(inserted.size() > before);
        for (qsizetype i = before; i < inserted.size(); ++i)
            QCOMPARE(inserted.at(i).at(1).toInt(), 0);
        QCOMPARE(rows.rowOf(fifth->idText()), 0);
        QCOMPARE(rows.rowOf(fourth->idText()), 1);
        QCOMPARE(rows.rowOf(third->idText()), 2);
        QCOMPARE(resets.size(), 0);
    }

    // Enter during an input-method composition confirms the characters being composed, so it must
    // not send the draft even though the text is otherwise valid.
    void submit_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<bool>("composing");
        QTest::addColumn<bool>("sent");
        QTest::newRow("text") << "Hello" << false << true;
        QTest::newRow("during an input-method composition") << "Hello" << true << false;
        QTest::newRow("blank") << "   " << false << false;
    }
    void submit()
    {
        QFETCH(QString, draft);
        QFETCH(bool, composing);
        QFETCH(bool, sent);
        ChatFixture f;
        auto view = f.makeView();
        ComposerActions actions;
        actions.setView(view.get());
        view->setDraft(draft);
        QCOMPARE(actions.submit(composing), sent);
        // Also covers the refused rows: a draft of three spaces is not empty, so the comparison
        // fails if a refused send clears what was typed.
        QCOMPARE(view->draft().isEmpty(), sent);
        QCOMPARE(view->lastSendTask().has_value(), sent);
        if (sent) {
            // The send runs on after submit returns. Waiting for both the task and the generating
            // state keeps the fixture alive until the work is done, and only then is the number of
            // started turns final.
            QTRY_VERIFY(view->lastSendTask()->isFinished());
            QTRY_VERIFY(!view->isGenerating());
            QCOMPARE(f.turns->started, 1);
        }
    }

    // Cancelling has to undo three things together: the edited message's ID, the draft and the
    // focus. A leftover ID with an empty composer would make the next text look like an edit of
    // the old message.
    void cancelEditingEmptiesTheComposer()
    {
        ChatFixture f;
        MessageRecord *message = f.addMessage(MessageRole::user, QStringLiteral("old"));
        auto view = f.makeView();
        ComposerActions actions;
        actions.setView(view.get());
        view->setEditingMessageID(message->id());
        view->setDraft(QStringLiteral("old"));
        view->setIsComposerFocused(true);
        actions.cancelEditing();
        QVERIFY(!view->editingMessageID());
        QVERIFY(view->draft().isEmpty());
        QVERIFY(!view->isComposerFocused());
    }

    // The photo item appears when the model takes images itself or when the service can carry
    // them. Either is enough, as the text model shows with service media switched on.
    void photoItemNeedsImageInput_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("serviceMedia");
        QTest::addColumn<bool>("shown");
        QTest::newRow("vision model") << "vision" << false << true;
        QTest::newRow("text model") << "text" << false << false;
        QTest::newRow("text model, service media") << "text" << true << true;
    }
    void photoItemNeedsImageInput()
    {
        QFETCH(QString, model);
        QFETCH(bool, serviceMedia);
        QFETCH(bool, shown);
        ChatFixture f;
        f.conversation->setModelID(model);
        auto view = f.makeView();
        // Set after makeView, because creating the view runs the availability check and its result
        // would replace a value set earlier.
        view->setCorvinaMediaAvailable(serviceMedia);
        ComposerActions actions;
        actions.setView(view.get());
        QCOMPARE(actions.showsPhotoItem(), shown);
    }

    // The check whether the service can carry images runs at creation and again only when a
    // provider is added, removed or switched, or the conversation's provider changes.
    void mediaAvailabilityFollowsItsIdentity()
    {
        ChatFixture f;
        // Must be set before makeView, since the first check runs while the view is being created.
        f.serviceMedia = true;
        auto view = f.makeView();
        QCOMPARE(f.serviceMediaChecks, 1);
        QVERIFY(view->corvinaMediaAvailable());

        // Saves of other records (a renamed conversation, a streaming reply) read no providers.
        QSignalSpy canSend(view.get(), &ChatView::canSendChanged);
        // A title change, a new message and two saves leave the counter at 1 and raise no canSend
        // signal. Without this rule each save during a streaming reply would repeat the provider
        // lookup.
        f.conversation->setTitle(QStringLiteral("Renamed"));
        f.context->save();
        f.addMessage(MessageRole::assistant, QStringLiteral("Saved as it streams"));
        f.context->save();
        QCOMPARE(f.serviceMediaChecks, 1);
        QCOMPARE(canSend.count(), 0);

        // Changing the fixture's answer alone triggers nothing. The view learns of it only because
        // the disabled provider changes the identity and causes the second check.
        f.serviceMedia = false;
        f.provider->setIsEnabled(false);
        f.context->save();
        QCOMPARE(f.serviceMediaChecks, 2);
        QVERIFY(canSend.count() > 0);
        QVERIFY(!view->corvinaMediaAvailable());
        QVERIFY(!view->currentProvider());

        // Clearing the conversation's provider is enough for a third check, with no save in
        // between.
        f.conversation->setProviderID(std::nullopt);
        QCOMPARE(f.serviceMediaChecks, 3);
        const QStringList identity = view->mediaAvailabilityIdentity();
        QCOMPARE(identity.size(), 2);
        // The identity holds an entry for the provider, with its uppercase ID without braces and
        // its enabled state, followed by the conversation's provider ID. That last entry is an
        // empty string when none is set, so the list keeps its length. The provider is listed even
        // while disabled.
        QCOMPARE(identity[0], f.provider->id().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("|false"));
        QCOMPARE(identity[1], QString());
    }

    // Picked photos arrive in the picker's order; one that cannot be read reports itself and the
    // rest still arrive; the same pick works again.
    void pickedPhotosArriveInOrder()
    {
        ChatFixture f;
        auto view = f.makeView();
        QTemporaryDir dir;
        QList<QUrl> urls;
        for (const char *name : {"a.png", "b.png"}) {
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(Qt::red);
            const QString path = dir.filePath(QLatin1String(name));
            QVERIFY(image.save(path));
            urls << QUrl::fromLocalFile(path);
        }
        // The missing file goes between the two good ones, so the pick is a, gone, b. A load that
        // stopped at the first failure would deliver only one photo.
        urls.insert(1, QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.png"))));
        view->loadPickedPhotos(urls);
        QTRY_COMPARE(view->pendingAttachmentCount(), 2);
        // The count could pass through 2 on its way higher, so the test waits a little and
        // compares again to catch a late extra attachment.
        QTest::qWait(20);
        QCOMPARE(view->pendingAttachmentCount(), 2);
        for (const PendingChatAttachment &attachment : view->pendingAttachments()) {
            QCOMPARE(attachment.kind, QStringLiteral("image"));
            // The files on disk are PNG, so this shows that picked photos are converted to JPEG
            // before they become attachments.
            QCOMPARE(attachment.mimeType, QStringLiteral("image/jpeg"));
        }
        QCOMPARE(*view->attachmentErrorMessage(),
                 AttachmentRules::unreadableMessage(localized(QStringLiteral("chat.attach.photo"))));
        view->clearAttachmentError();
        // Indexes 0 and 2 skip the missing file inserted at 1. The two earlier attachments stay
        // pending, so the count reaches 4: picks add up, and the same photo may be attached twice.
        view->loadPickedPhotos({urls[0], urls[2]});
        QTRY_COMPARE(view->pendingAttachmentCount(), 4);
        QVERIFY(!view->attachmentErrorMessage());
    }

    // One action serves both directions: it selects everything while something is unselected and
    // clears the selection once all messages are selected.
    void selectAllTogglesToNone()
    {
        ChatFixture f;
        f.addMessage(MessageRole::user, QStringLiteral("one"));
        f.addMessage(MessageRole::assistant, QStringLiteral("two"));
        auto view = f.makeView();
        ComposerActions actions;
        actions.setView(view.get());
        actions.toggleSelectAll();
        QCOMPARE(view->selectedCount(), 2);
        QVERIFY(actions.allSelected());
        actions.toggleSelectAll();
        QCOMPARE(view->selectedCount(), 0);
    }

    // What a drop or a paste hands on: file URLs first, an image only without files.
    void intakeItems_data()
    {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<QStringList>("files"); // file names handed on, in order
        QTest::addColumn<bool>("takesImage");
        QTest::newRow("two files") << QStringList{"file:///tmp/a.txt", "file:///tmp/b.png"} << QByteArray()
                                   << QStringList{"a.txt", "b.png"} << false;
        QTest::newRow("files win over an image") << QStringList{"file:///tmp/a.txt"} << QByteArray("img")
                                                 << QStringList{"a.txt"} << false;
        QTest::newRow("web link and an image") << QStringList{"https://example.com/x.png"} << QByteArray("img")
                                               << QStringList{} << true;
        QTest::newRow("web link only") << QStringList{"https://example.com/x.png"} << QByteArray()
                                       << QStringList{} << false;
        QTest::newRow("image only") << QStringList{} << QByteArray("img") << QStringList{} << true;
        QTest::newRow("nothing") << QStringList{} << QByteArray() << QStringList{} << false;
    }
    void intakeItems()
    {
        QFETCH(QStringList, urls);
        QFETCH(QByteArray, image);
        QFETCH(QStringList, files);
        QFETCH(bool, takesImage);
        QList<QUrl> list;
        for (const QString &url : urls)
            list.append(QUrl(url));
        const QList<IntakeItem> dropped = AttachmentIntake::dropItems(list, image);
        QStringList names;
        for (const IntakeItem &item : dropped) {
            // An image item carries bytes and no valid URL, which is how the two kinds of item are
            // told apart. For image rows the list of names must therefore stay empty.
            if (item.url.isValid())
                names.append(item.url.fileName());
        }
        QCOMPARE(names, files);
        QCOMPARE(dropped.size(), files.size() + (takesImage ? 1 : 0));
        if (takesImage)
            QCOMPARE(dropped.last().image, image);

        // A paste reads the same file URLs, else PNG, else TIFF bytes.
        QMimeData mime;
        mime.setUrls(list);
        if (!image.isEmpty())
            mime.setData(QStringLiteral("image/tiff"), image);
        // Plain text is present in each row and must not count as an item. In the "nothing" row it
        // is the only content, and the paste still gives zero items.
        mime.setText(QStringLiteral("plain"));
        QCOMPARE(AttachmentIntake::pasteItems(&mime).size(), dropped.size());
    }

    // TIFF is added first, so taking the first format offered would fail. Only one item may come
    // out, as both formats stand for the same picture. A null clipboard content gives an empty
    // list.
    void pasteItemsPreferPng()
    {
        QMimeData mime;
        mime.setData(QStringLiteral("image/tiff"), "tiff");
        mime.setData(QStringLiteral("image/png"), "png");
        const QList<IntakeItem> items = AttachmentIntake::pasteItems(&mime);
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].image, QByteArray("png"));
        QVERIFY(AttachmentIntake::pasteItems(nullptr).isEmpty());
    }

    void dropImportsIntoTheComposer()
    {
        ChatFixture f;
        auto view = f.makeView();
        AttachmentIntake intake;
        intake.setView(view.get());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notes.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("notes");
        // Closing flushes the bytes to disk, so the import below reads the full content.
        file.close();

        // Selection mode refuses the whole drop.
        view->toggleSelectionMode();
        // The return value tells whether the drop was accepted. The same file is accepted further
        // down once selection mode is off, so the refusal comes from the mode and not from the
        // file.
        QVERIFY(!intake.drop({QUrl::fromLocalFile(path)}, {}));
        view->toggleSelectionMode();
        // A web link without image data leaves nothing to import, so the drop is refused even
        // though the URL ends in a file name.
        QVERIFY(!intake.drop({QUrl(QStringLiteral("https://example.com/a.txt"))}, {}));

        QVERIFY(intake.drop({QUrl::fromLocalFile(path)}, {}));
        QTRY_COMPARE(view->pendingAttachmentCount(), 1);
        QCOMPARE(view->pendingAttachments()[0].name, QStringLiteral("notes.txt"));
        QCOMPARE(view->pendingAttachments()[0].data, QByteArray("notes"));
    }

    // The key is swallowed only for plain Ctrl+V, in a focused composer, with a file or image on
    // the clipboard. In the other cases it returns false, so the text field can still handle the
    // key itself.
    void pasteKeyTakesOnlyFilesAndImages_data()
    {
        QTest::addColumn<QString>("clipboard"); // "image", "text"
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("swallowed");
        QTest::newRow("ctrl+v image") << "image" << int(Qt::ControlModifier) << true << true;
        QTest::newRow("ctrl+v text pastes as text") << "text" << int(Qt::ControlModifier) << true << false;
        QTest::newRow("ctrl+shift+v") << "image" << int(Qt::ControlModifier | Qt::ShiftModifier) << true << false;
        QTest::newRow("composer not focused") << "image" << int(Qt::ControlModifier) << false << false;
    }
    void pasteKeyTakesOnlyFilesAndImages()
    {
        QFETCH(QString, clipboard);
        QFETCH(int, modifiers);
        QFETCH(bool, focused);
        QFETCH(bool, swallowed);
        ChatFixture f;
        f.conversation->setModelID(QStringLiteral("vision"));
        auto view = f.makeView();
        AttachmentIntake intake;
        intake.setView(view.get());
        auto *mime = new QMimeData;
        if (clipboard == u"image") {
            QImage image(8, 8, QImage::Format_ARGB32);
            image.fill(Qt::blue);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            mime->setData(QStringLiteral("image/png"), bytes);
        } else {
            mime->setText(QStringLiteral("hello"));
        }
        // The clipboard takes ownership of the mime data, which is why it is allocated with new
        // and not deleted here.
        QGuiApplication::clipboard()->setMimeData(mime);
        QCOMPARE(intake.pasteKey(Qt::Key_V, modifiers, focused), swallowed);
        if (swallowed) {
            QTRY_COMPARE(view->pendingAttachmentCount(), 1);
            QCOMPARE(view->pendingAttachments()[0].kind, QStringLiteral("image"));
        } else {
            // Absence cannot be waited for with QTRY, so a short pause gives a wrongly started
            // import time to show up before the count is checked.
            QTest::qWait(20);
            QCOMPARE(view->pendingAttachmentCount(), 0);
        }
    }

    // The divider stands in front of the first message the summary does not cover.
    void summaryDivider_data()
    {
        QTest::addColumn<bool>("summary");
        QTest::addColumn<int>("coversOffset"); // ms after the first message, -1: before it
        QTest::addColumn<int>("dividerRow");   // -1: no divider
        QTest::newRow("no summary") << false << 1 << -1;
        QTest::newRow("covers the first") << true << 0 << 1;
        QTest::newRow("covers two") << true << 1 << 2;
        QTest::newRow("covers all") << true << 2 << -1;
        QTest::newRow("covers none") << true << -1 << -1;
    }
    void summaryDivider()
    {
        QFETCH(bool, summary);
        QFETCH(int, coversOffset);
        QFETCH(int, dividerRow);
        ChatFixture f;
        QList<MessageRecord *> messages;
        messages.append(f.addMessage(MessageRole::user, QStringLiteral("one")));
        messages.append(f.addMessage(MessageRole::assistant, QStringLiteral("two")));
        messages.append(f.addMessage(MessageRole::user, QStringLiteral("three")));
        const QDateTime covers = messages.first()->createdAt().addMSecs(coversOffset);
        const std::optional<QString> text = summary ? std::optional<QString>(QStringLiteral("sum")) : std::nullopt;
        const std::optional<QUuid> id = summaryDividerMessageID(messages, text, covers);
        QCOMPARE(id.has_value(), dividerRow >= 0);
        // The divider row is an index into the list passed in, oldest first. The model's rows run
        // the other way, so the two must not be mixed.
        if (id)
            QCOMPARE(*id, messages[dividerRow]->id());

        // The list follows the conversation's summary as it comes and goes.
        auto view = f.makeView();
        MessageListModel rows;
        rows.setView(view.get());
        QVERIFY(rows.summaryDividerID().isEmpty());
        // The limit is stored before the text, and the divider is compared once both are set. The
        // view and model already exist at this point, so they have to react to the conversation
        // changing.
        f.conversation->setSummaryCoversUntil(covers);
        f.conversation->setContextSummary(text);
        QCOMPARE(rows.summaryDividerID(), id ? Record::uuidText(*id) : QString());
        // Removing the text alone clears the divider. The stored limit stays behind and has no
        // effect without a summary.
        f.conversation->setContextSummary(std::nullopt);
        QVERIFY(rows.summaryDividerID().isEmpty());
    }
};

HALVERN_TEST(ChatScreenTest)
#include "ChatScreenTest.moc"
