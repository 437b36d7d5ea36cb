/*
 * Checks which model groups a store offers for stories and how a model id turns into a title, a
 * default choice or a provider reference. A test creates a Space, adds providers to its database,
 * may mark one as built in, and then asks the store. The store reads providers from the context
 * and fetches keys through a callback that counts its calls, so the tests can tell a rebuilt list
 * from a reused one. Time moves only when a test moves the clock.
 */
#include "TestRegistry.h"

#include "account/AccountSession.h"
#include "model/account/AccountStore.h"
#include "model/account/DefaultChatModel.h"
#include "model/records/ProviderRecord.h"
#include "model/records/StoreSchema.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "platform/async/Time.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"
#include "roleplay/RoleplayModelRelay.h"
#include "roleplay/store/RoleplayStore.h"

#include <QHash>
#include <QTemporaryDir>
#include <QTest>

using namespace halvern;

// The story model menus over a data space of their own: which providers give groups and in
// which order, the "app:" ids, titles and the default choice, the 5-second cache with keys read
// only when it is rebuilt, and the relay's reading of own-provider ids.
class RoleplayModelChoicesTest : public QObject {
    Q_OBJECT

    struct Space {
        // Declared first and therefore destroyed last, after the objects that use files in this
        // directory. The members below depend on this order as well, since each is built from ones
        // above it.
        QTemporaryDir dir;
        UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
        ManualTime time{1'700'000'000'000};
        AccountStore account{defaults, time};
        AccountSession session{account};
        std::shared_ptr<ModelContainer> container = ModelContainer::open(dir.filePath("store.sqlite"), storeSchema());
        std::shared_ptr<ModelContext> context = container->mainContext();
        // The same clock is passed twice, so one advance moves both of the store's time sources
        // together.
        RoleplayStore store{session, time, time};
        QHash<QString, QString> keys;
        int keyReads = 0;
        qint64 created = 0;

        Space()
        {
            // The callback captures this, so a Space has to stay where it was built. A credential
            // without an entry in keys yields an empty string, and the read is counted all the
            // same.
            store.setKeyReader([this](const QString &credentialID) {
                ++keyReads;
                return keys.value(credentialID);
            });
        }
        // Display names are the upper-cased ids, so "gpt" becomes "GPT" and a test can tell the
        // two apart. The credential id derives from the name: two providers of the same name in
        // one Space would share a key.
        ProviderRecord *add(const QString &name, const QStringList &models, const QString &key = "sk-1",
                            const QString &category = "chat", bool enabled = true)
        {
            QList<ModelOption> options;
            for (const QString &model : models)
                options.append(ModelOption{model, model.toUpper(), false, false, {}});
            // The context takes ownership, and the returned pointer lets a test change the record
            // later. Creation times rise by one second per call, from 1'700'000'000 to
            // 1'700'000'001 and so on, which makes oldest-first a definite order.
            auto *provider = context->insert(std::make_unique<ProviderRecord>(
                QUuid::createUuid(), name, ProviderKind::openAI, ProviderCategory::chat, QString(), options, enabled,
                "cred-" + name, QDateTime::fromSecsSinceEpoch(1'700'000'000 + created++, Qt::UTC)));
            // Overwrites the enum value given to the constructor with raw text, so that a row can
            // store any category string.
            provider->setCategoryRaw(category);
            keys.insert("cred-" + name, key);
            return provider;
        }
        // Being built in is not a property of the record: it is the provider's id stored in the
        // defaults, in the text form of Record::uuidText.
        void makeBuiltIn(ProviderRecord *provider)
        {
            defaults.setString(AccountStore::providerIDKey("local"), Record::uuidText(provider->id()));
        }
        QList<RoleplayModelGroup> groups() { return store.modelGroups(*context); }
        // Goes through groups(), so it uses the cache like any other query and can cause key
        // reads.
        QStringList titles()
        {
            QStringList out;
            for (const RoleplayModelGroup &group : groups())
                out << group.title;
            return out;
        }
    };

private slots:
    // Each refused row differs from the first one in a single value, so that value is what
    // excludes the provider. "another category" shows that image and video are shut out by name
    // and that chat is not required.
    void whichProvidersOfferModels_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QStringList>("models");
        QTest::addColumn<bool>("offered");
        QTest::newRow("chat") << "sk" << "chat" << true << QStringList{"m"} << true;
        QTest::newRow("another category") << "sk" << "audio" << true << QStringList{"m"} << true;
        QTest::newRow("image") << "sk" << "image" << true << QStringList{"m"} << false;
        QTest::newRow("video") << "sk" << "video" << true << QStringList{"m"} << false;
        QTest::newRow("disabled") << "sk" << "chat" << false << QStringList{"m"} << false;
        QTest::newRow("no models") << "sk" << "chat" << true << QStringList{} << false;
        QTest::newRow("empty key") << "" << "chat" << true << QStringList{"m"} << false;
    }
    void whichProvidersOfferModels()
    {
        QFETCH(QString, key);
        QFETCH(QString, category);
        QFETCH(bool, enabled);
        QFETCH(QStringList, models);
        QFETCH(bool, offered);
        Space space;
        space.add("Own", models, key, category, enabled);
        QCOMPARE(space.groups().size(), offered ? 1 : 0);
    }

    void builtInFirstThenOwnProvidersOldestFirst()
    {
        Space space;
        ProviderRecord *older = space.add("Older", {"gpt", "o/deep"});
        // Disabled and in the image category, either of which would exclude an own provider. As
        // the built-in one it is still offered, and it comes first although it was added second.
        ProviderRecord *builtIn = space.add("Service", {"corvina-1", "corvina-2"}, "", "image", false);
        space.add("Newer", {"x"});
        space.makeBuiltIn(builtIn);
        const QList<RoleplayModelGroup> groups = space.groups();
        QCOMPARE(space.titles(), (QStringList{"Service", "Older", "Newer"}));
        QCOMPARE(groups[0].id, Record::uuidText(builtIn->id()));
        QVERIFY(!groups[0].isAppProvider);
        // A built-in provider's models keep their plain ids. An own provider's get the "app:"
        // prefix checked below.
        QCOMPARE(groups[0].models, builtIn->models());
        const QString olderID = Record::uuidText(older->id());
        QCOMPARE(groups[1].id, olderID);
        // The id text is in upper case, and the model ids contain it in that form.
        QCOMPARE(olderID, olderID.toUpper());
        QVERIFY(groups[1].isAppProvider);
        QCOMPARE(groups[1].models[1].id, "app:" + olderID + "/o/deep");
        QCOMPARE(groups[1].models[1].name, QString("O/DEEP"));
        // Reading the id back must split at the first slash after the uuid. Splitting at the last
        // one would give "deep" instead of "o/deep".
        QCOMPARE(RoleplayModelRelay::parseModelID(groups[1].models[1].id),
                 (RoleplayModelRelay::ModelRef{older->id(), "o/deep"}));
    }

    // An empty model list drops the built-in group too, and the own provider then stands alone.
    void aBuiltInProviderWithoutModelsGivesNoGroup()
    {
        Space space;
        space.makeBuiltIn(space.add("Service", {}));
        space.add("Own", {"m"});
        QCOMPARE(space.titles(), QStringList{"Own"});
    }

    void choicesAreReusedForFiveSecondsWithoutReadingKeys()
    {
        Space space;
        ProviderRecord *own = space.add("Own", {"a"});
        space.add("Other", {"b"});
        const QList<RoleplayModelGroup> first = space.groups();
        // Building the list reads one key for each of the two providers.
        QCOMPARE(space.keyReads, 2);
        // A renamed provider and a changed key show once the choices are 5 s old.
        own->setName("Renamed");
        space.keys.insert("cred-Other", "");
        // One millisecond short of five seconds the old list is returned, still with the old name
        // and without a key read.
        space.time.advance(std::chrono::milliseconds(4999));
        QCOMPARE(space.groups(), first);
        QCOMPARE(space.keyReads, 2);
        // At exactly 5000 ms the list is rebuilt: two more reads make four, the new name shows and
        // the changed key has removed Other.
        space.time.advance(std::chrono::milliseconds(1));
        QCOMPARE(space.titles(), QStringList{"Renamed"});
        QCOMPARE(space.keyReads, 4);
        // Switching a provider off changes the signature: new choices at once.
        own->setIsEnabled(false);
        // The clock has not moved since the last rebuild, so the age of the list cannot be the
        // cause. The disabled provider's key is not read, which makes the total 4 + 1 = 5.
        QVERIFY(space.groups().isEmpty());
        QCOMPARE(space.keyReads, 5);
    }

    void aClockGoingBackKeepsTheCache()
    {
        Space space;
        space.add("Own", {"a"});
        space.groups();
        // Assigning into the existing object keeps its address for the store. The cached list now
        // dates from 60 seconds ahead of the clock and must still be reused.
        space.time = ManualTime(space.time.nowMs() - 60'000);
        space.groups();
        QCOMPARE(space.keyReads, 1);
    }

    void titlesOfModelIds_data()
    {
        QTest::addColumn<QString>("modelID");
        QTest::addColumn<QString>("title");
        QTest::newRow("service model") << "corvina-1" << "CORVINA-1";
        // {own} is filled in by the test, because the provider's uuid is random in each run. The
        // title joins the model's name and the provider's.
        QTest::newRow("own model") << "app:{own}/gpt" << QString("GPT \u00B7 Own");
        QTest::newRow("unknown service id") << "mystery" << "mystery";
        // No provider with this uuid exists in the Space, so the title falls back to a localized
        // text around the model name.
        QTest::newRow("own provider gone")
            << "app:0F0E0D0C-0B0A-0908-0706-050403020100/gpt"
            << localizedFormat("roleplay.model.appFallback", {QString("gpt")});
    }
    void titlesOfModelIds()
    {
        QFETCH(QString, modelID);
        QFETCH(QString, title);
        Space space;
        space.makeBuiltIn(space.add("Service", {"corvina-1"}));
        ProviderRecord *own = space.add("Own", {"gpt"});
        // Leaves ids without the marker unchanged, so the other rows pass through here untouched.
        modelID.replace("{own}", Record::uuidText(own->id()));
        QCOMPARE(space.store.modelTitle(modelID, *space.context), title);
    }

    void theDefaultModel()
    {
        Space space;
        QCOMPARE(space.store.defaultModelID(*space.context), QString());
        ProviderRecord *own = space.add("Own", {"gpt"});
        space.makeBuiltIn(space.add("Service", {"corvina-1", "corvina-2"}));
        // The query above already ran against an empty store. Five seconds later its result is too
        // old to be reused.
        space.time.advance(std::chrono::seconds(5));
        // With nothing chosen, the built-in provider's first model is the default, although Own
        // was created earlier.
        QCOMPARE(space.store.defaultModelID(*space.context), QString("corvina-1"));
        setDefaultChatModelID(space.defaults, QString("corvina-2"));
        QCOMPARE(space.store.defaultModelID(*space.context), QString("corvina-2"));
        // A stored choice that no group offers is passed over in favour of the first model. The
        // clock stands still during these changes, so a new choice counts at once and does not
        // wait for the cache to age.
        setDefaultChatModelID(space.defaults, QString("retired"));
        QCOMPARE(space.store.defaultModelID(*space.context), QString("corvina-1"));
        const QString ownModel = "app:" + Record::uuidText(own->id()) + "/gpt";
        setDefaultChatModelID(space.defaults, ownModel);
        QCOMPARE(space.store.defaultModelID(*space.context), ownModel);
    }

    // An empty model column means the id must be refused. The uuid is in lower case here, so
    // reading accepts that as well as the upper case the store writes.
    void readingOwnProviderIds_data()
    {
        QTest::addColumn<QString>("modelID");
        QTest::addColumn<QString>("model");
        const QString uuid = "0f0e0d0c-0b0a-0908-0706-050403020100";
        QTest::newRow("plain") << "app:" + uuid + "/gpt" << "gpt";
        // Everything after the first slash belongs to the model name, including the trailing
        // slash.
        QTest::newRow("slashes in the model") << "app:" + uuid + "/a/b/" << "a/b/";
        QTest::newRow("nil uuid") << "app:00000000-0000-0000-0000-000000000000/m" << "m";
        QTest::newRow("empty model") << "app:" + uuid + "/" << "";
        QTest::newRow("no slash") << "app:" + uuid << "";
        // QUuid itself accepts braces, so this form has to be refused separately.
        QTest::newRow("braced uuid") << "app:{" + uuid + "}/m" << "";
        QTest::newRow("not a uuid") << "app:provider/m" << "";
        QTest::newRow("service id") << "gpt-4o" << "";
        // The prefix is matched with its case.
        QTest::newRow("upper-case prefix") << "APP:" + uuid + "/m" << "";
    }
    void readingOwnProviderIds()
    {
        QFETCH(QString, modelID);
        QFETCH(QString, model);
        const auto ref = RoleplayModelRelay::parseModelID(modelID);
        QCOMPARE(ref.has_value(), !model.isEmpty());
        // The refused rows get this far too, since the comparison above passes for them, and an
        // empty optional must not be dereferenced.
        if (ref)
            QCOMPARE(ref->modelName, model);
        // displayName has no access to the providers, so an own-provider id gets the fallback text
        // even where the provider exists. A refused id is returned unchanged.
        QCOMPARE(RoleplayModelRelay::displayName(modelID),
                 ref ? localizedFormat("roleplay.model.appFallback", {model}) : modelID);
    }
};

// The .moc include stays last because the generated code needs the complete class above it.
HALVERN_TEST(RoleplayModelChoicesTest)
#include "RoleplayModelChoicesTest.moc"
