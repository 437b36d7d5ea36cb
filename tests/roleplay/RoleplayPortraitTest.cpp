/*
 * Feeds JSON literals to RoleplayPortrait and RoleplayPortraitQuote and checks what they read,
 * without any service. A portrait is refused only for a bad id or kind in these cases, while its
 * other fields fall back to a default or to no value. An accepted portrait may then yield a
 * RoleplayPortraitTarget, whose JSON is the request body. Quotes are read leniently in the same
 * way.
 */
#include "TestRegistry.h"

#include "roleplay/RoleplayPortrait.h"

#include <QTest>

using namespace halvern;
using json = nlohmann::json;
using Kind = RoleplayPortrait::Kind;
using Stage = RoleplayAffection::Stage;

// Portrait records, targets and quotes as the service sends and receives them.
class RoleplayPortraitTest : public QObject {
    Q_OBJECT

    static std::optional<RoleplayPortrait> portrait(const char *text) { return RoleplayPortrait::fromJSON(json::parse(text)); }

private slots:
    void readsEveryField()
    {
        const auto p = portrait(R"({"id": "por-1", "kind": "portrait", "roleId": "role-7", "sessionId": "sess-3",
            "participantId": "p_role-7", "participantName": "Mira", "stage": "close", "status": "pending",
            "error": "", "model": "img-model", "createdAt": 1767225600})");
        QVERIFY(p);
        QCOMPARE(p->id, QStringLiteral("por-1"));
        QCOMPARE(p->roleID, std::optional(QStringLiteral("role-7")));
        QCOMPARE(p->kind, Kind::portrait);
        QCOMPARE(p->stage, std::optional(Stage::close));
        QCOMPARE(p->status, RoleplayPortrait::Status::pending);
        // An empty error text means no error, so callers can test the optional alone.
        QCOMPARE(p->error, std::nullopt);
        QCOMPARE(p->createdAt, QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC));
        // Equality is over the read values, not the source text: here the error is absent instead
        // of empty and the time is written as a floating-point number, yet the records are equal.
        QVERIFY(*p == *portrait(R"({"id": "por-1", "kind": "portrait", "roleId": "role-7", "sessionId": "sess-3",
            "participantId": "p_role-7", "participantName": "Mira", "stage": "close", "status": "pending",
            "model": "img-model", "createdAt": 1767225600.0})"));
    }

    // A record needs an id that is a non-empty string and a known kind. Each row breaks one of the
    // two, and the result is no portrait at all.
    void refusedObjects_data()
    {
        QTest::addColumn<QString>("object");
        QTest::newRow("no id") << R"({"kind": "cg"})";
        QTest::newRow("empty id") << R"({"id": "", "kind": "cg"})";
        QTest::newRow("numeric id") << R"({"id": 3, "kind": "cg"})";
        QTest::newRow("unknown kind") << R"({"id": "a", "kind": "video"})";
        QTest::newRow("no kind") << R"({"id": "a"})";
    }
    void refusedObjects()
    {
        QFETCH(QString, object);
        QVERIFY(!RoleplayPortrait::fromJSON(json::parse(object.toStdString())));
    }

    void lenientFields()
    {
        const auto p = portrait(R"({"id": "a", "kind": "cg", "status": "done", "stage": "smitten",
                                    "createdAt": "2024", "participantName": "", "error": ""})");
        // "done" is not a known status and reads as failed, as does a missing status further down.
        // An unreadable record therefore never looks pending or ready.
        QCOMPARE(p->status, RoleplayPortrait::Status::failed);
        QCOMPARE(p->stage, std::nullopt);
        // The text "2024" is not converted: only a number counts as a time, and the fallback is
        // the epoch.
        QCOMPARE(p->createdAt, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
        QCOMPARE(p->participantName, QString());
        QCOMPARE(p->error, std::nullopt);
        QCOMPARE(portrait(R"({"id": "a", "kind": "cg"})")->status, RoleplayPortrait::Status::failed);
    }

    void targetsAndBodies_data()
    {
        QTest::addColumn<QString>("portrait");
        QTest::addColumn<QString>("body"); // empty: no target
        QTest::newRow("avatar") << R"({"id": "a", "kind": "avatar", "roleId": "r", "sessionId": "s"})"
                                << R"({"kind": "avatar", "roleId": "r"})";
        // An avatar belongs to a role, so a session and a participant do not make up for a missing
        // roleId.
        QTest::newRow("avatar without role") << R"({"id": "a", "kind": "avatar", "sessionId": "s", "participantId": "p"})" << "";
        // The other kinds need both the session and the participant.
        QTest::newRow("scene without participant") << R"({"id": "a", "kind": "cg", "sessionId": "s"})" << "";
        // The stage is part of the body for a portrait only. For a scene it is dropped even when
        // the record has one.
        QTest::newRow("scene with a stage sends none")
            << R"({"id": "a", "kind": "cg", "sessionId": "s", "participantId": "p", "stage": "close"})"
            << R"({"sessionId": "s", "participantId": "p", "kind": "cg"})";
        QTest::newRow("portrait with stage")
            << R"({"id": "a", "kind": "portrait", "sessionId": "s", "participantId": "p", "stage": "beloved"})"
            << R"({"sessionId": "s", "participantId": "p", "kind": "portrait", "stage": "beloved"})";
        QTest::newRow("portrait without stage")
            << R"({"id": "a", "kind": "portrait", "sessionId": "s", "participantId": "p"})"
            << R"({"sessionId": "s", "participantId": "p", "kind": "portrait"})";
    }
    void targetsAndBodies()
    {
        QFETCH(QString, portrait);
        QFETCH(QString, body);
        const auto target = RoleplayPortrait::fromJSON(json::parse(portrait.toStdString()))->target();
        // An empty body column means that no target is expected. The check comes first, so a
        // missing target fails here and is not dereferenced.
        QCOMPARE(bool(target), !body.isEmpty());
        if (target)
            QCOMPARE(target->json(), json::parse(body.toStdString()));
    }

    void avatarTargetWithoutRoleSendsTheSessionForm()
    {
        // Built by hand, so the checks in target() are bypassed. Without a role, json() uses the
        // session form even for an avatar and writes the empty ids as they are.
        const RoleplayPortraitTarget target{QString(), QString(), Kind::avatar, std::nullopt, std::nullopt};
        QCOMPARE(target.json(), json::parse(R"({"sessionId": "", "participantId": "", "kind": "avatar"})"));
    }

    void quotes()
    {
        // Only a real boolean unlocks, so the number 1 does not. Fractions are cut towards zero:
        // 12.9 gives 12, and -3.7 gives -3 where rounding down would give -4.
        auto quote = RoleplayPortraitQuote::fromJSON(json::parse(R"({"unlocked": 1, "value": 12.9, "required": -3.7,
                                                                    "model": "img", "priceUsd": 0.04})"));
        QVERIFY(!quote.unlocked);
        QCOMPARE(quote.value, std::optional<qint64>(12));
        QCOMPARE(quote.required, std::optional<qint64>(-3));
        // No modelName was sent, so the model id stands in for it.
        QCOMPARE(quote.modelName, QStringLiteral("img"));
        QCOMPARE(quote.priceUSD, std::optional(0.04));
        // The text "3" is not a number and leaves the value unset. The fallback works one way
        // only: modelName is given here, but model stays empty.
        quote = RoleplayPortraitQuote::fromJSON(json::parse(R"({"unlocked": true, "value": "3", "modelName": "Painter"})"));
        QVERIFY(quote.unlocked);
        QCOMPARE(quote.value, std::nullopt);
        QCOMPARE(quote.model, QString());
        QCOMPARE(quote.modelName, QStringLiteral("Painter"));
        QCOMPARE(quote.priceUSD, std::nullopt);
    }

    void rawValues()
    {
        QCOMPARE(RoleplayPortrait::kindFromRaw("cg"), std::optional(Kind::cg));
        // Raw values are matched case-sensitively.
        QCOMPARE(RoleplayPortrait::kindFromRaw("CG"), std::nullopt);
        QCOMPARE(RoleplayPortrait::statusFromRaw("ready"), std::optional(RoleplayPortrait::Status::ready));
        // Writing a stage and reading it back must return the same stage. The loop follows
        // allStages, so a stage added there is covered too.
        for (Stage stage : RoleplayAffection::allStages)
            QCOMPARE(RoleplayAffection::stageFromRaw(RoleplayAffection::rawValue(stage)), std::optional(stage));
    }
};

HALVERN_TEST(RoleplayPortraitTest)
#include "RoleplayPortraitTest.moc"
