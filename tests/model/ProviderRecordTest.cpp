/*
 * Checks how a provider record turns stored text and bytes into typed values, and how deleting a
 * provider is tied to removing its key. Most cases build a detached record with newProvider, write
 * a raw value and read it back through the typed accessor. The last two work on a store file,
 * where values must survive a reopen or a save is made to fail. Decode failures show up in the
 * log, so a LogCapture has to exist before the read being checked.
 */
#include "TestRegistry.h"

#include "StoreFixture.h"
#include "model/records/ProviderDeletion.h"
#include "platform/log/LogCapture.h"

#include <QSignalSpy>
#include <QTest>

using namespace halvern;
using namespace halvern::test;

namespace {
// decodeFailures matches on this exact prefix. If the logged text changes, the count drops to 0:
// the undecodable cases then fail, but the zero check in emptyModelListIsTwoBytes would pass
// without proving anything.
const QString decodeFailed = QStringLiteral("ProviderRecord.models decode failed: ");

// The record belongs to the caller until it is passed to a context's insert. It is created
// disabled, which modelsSurviveReopenByteForByte reads back at its end.
std::unique_ptr<ProviderRecord> newProvider(const QList<ModelOption> &models = {})
{
    return std::make_unique<ProviderRecord>(QUuid::createUuid(), "OpenAI", ProviderKind::openAI, ProviderCategory::chat,
                                            "https://api.openai.com/v1", models, false,
                                            Record::uuidText(QUuid::createUuid()), at(100));
}

int decodeFailures(const LogCapture &log)
{
    int n = 0;
    for (const QString &line : log.messages(QStringLiteral("HalvernAI.models")))
        n += line.startsWith(decodeFailed) ? 1 : 0;
    return n;
}
} // namespace

class ProviderRecordTest : public QObject {
    Q_OBJECT
private slots:
    void kindFallsBackToCustom_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<ProviderKind>("kind");
        QTest::newRow("openAI") << "openAI" << ProviderKind::openAI;
        QTest::newRow("anthropic") << "anthropic" << ProviderKind::anthropic;
        // Matching is exact, case included. The raw text still matters behind custom: the
        // chat-only migration in SeedingTest treats a keyless deepSeek provider differently from a
        // keyless custom one, though kind() is custom for both.
        QTest::newRow("Anthropic") << "Anthropic" << ProviderKind::custom;
        QTest::newRow("openai") << "openai" << ProviderKind::custom;
        QTest::newRow("deepSeek") << "deepSeek" << ProviderKind::custom;
        QTest::newRow("empty") << "" << ProviderKind::custom;
    }
    void kindFallsBackToCustom()
    {
        QFETCH(QString, raw);
        QFETCH(ProviderKind, kind);
        auto provider = newProvider();
        provider->setKindRaw(raw);
        QCOMPARE(provider->kind(), kind);
    }

    void categoryFallsBackToChat_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<ProviderCategory>("category");
        QTest::newRow("image") << "image" << ProviderCategory::image;
        QTest::newRow("video") << "video" << ProviderCategory::video;
        QTest::newRow("Image") << "Image" << ProviderCategory::chat;
        QTest::newRow("empty") << "" << ProviderCategory::chat;
    }
    void categoryFallsBackToChat()
    {
        QFETCH(QString, raw);
        QFETCH(ProviderCategory, category);
        auto provider = newProvider();
        provider->setCategoryRaw(raw);
        QCOMPARE(provider->category(), category);
    }

    void initializerStoresEverything()
    {
        const QList<ModelOption> models{{"gpt-4o", "GPT-4o", false, true, std::nullopt}};
        auto provider = newProvider(models);
        QCOMPARE(provider->kindRaw(), QStringLiteral("openAI"));
        QCOMPARE(provider->categoryRaw(), QStringLiteral("chat"));
        QCOMPARE(provider->models(), models);
        QVERIFY(!provider->iconURL());
        // 36 characters are 32 hex digits and four hyphens, so the text has no braces.
        QCOMPARE(provider->credentialID().size(), 36);
        QCOMPARE(provider->credentialID(), provider->credentialID().toUpper());
    }

    void emptyModelListIsTwoBytes()
    {
        // Starting with one model makes the empty list a real change, so exactly one modelsChanged
        // is expected. The result is valid JSON, unlike the zero-length bytes below, which count
        // as a decode failure.
        auto provider = newProvider({{"a", "A", true, true, std::nullopt}});
        QSignalSpy models(provider.get(), &ProviderRecord::modelsChanged);
        LogCapture log;
        provider->setModels({});
        QCOMPARE(provider->modelsData(), QByteArray("[]"));
        QVERIFY(provider->models().isEmpty());
        QCOMPARE(decodeFailures(log), 0);
        QCOMPARE(models.count(), 1);
    }

    void undecodableModelsReadAsNoneAndAreLogged_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray("", 0);
        QTest::newRow("not JSON") << QByteArray("models");
        // The second element has just an id. It spoils the whole list: the valid first model is
        // dropped too.
        QTest::newRow("one bad element")
            << QByteArray(R"([{"id":"a","name":"A","supportsReasoning":true,"supportsVision":true},{"id":"b"}])");
    }
    void undecodableModelsReadAsNoneAndAreLogged()
    {
        QFETCH(QByteArray, data);
        auto provider = newProvider();
        provider->setModelsData(data);
        // Capturing starts after the bytes are set, so two failures for two reads mean that the
        // list is decoded and logged again on each read. Reading also leaves the undecodable bytes
        // as they were.
        LogCapture log;
        QVERIFY(provider->models().isEmpty());
        QVERIFY(provider->models().isEmpty());
        QCOMPARE(decodeFailures(log), 2);
        QCOMPARE(provider->modelsData(), data);
    }

    void modelsSurviveReopenByteForByte()
    {
        StoreFile file;
        // Stored bytes written by someone else, with spacing and key order of their own.
        const QByteArray data = R"([ {"name":"X","id":"x","supportsVision":true,"supportsReasoning":false,"schemaURL":"s"} ])";
        QUuid id;
        {
            auto context = file.open()->mainContext();
            auto *provider = context->insert(newProvider());
            provider->setModelsData(data);
            provider->setIconURL(QStringLiteral("https://example.com/i.png"));
            // The record pointer goes with this block's context, so the id is what gets carried
            // out to find the row after reopening.
            id = provider->id();
            QVERIFY(context->save());
        }
        auto context = file.open()->mainContext();
        auto *provider = context->find<ProviderRecord>(id);
        QCOMPARE(provider->modelsData(), data);
        QCOMPARE(provider->models(), (QList<ModelOption>{{"x", "X", false, true, QStringLiteral("s")}}));
        QCOMPARE(provider->iconURL(), QStringLiteral("https://example.com/i.png"));
        QVERIFY(!provider->isEnabled());
    }

    void keyIsRemovedOnlyAfterTheDeletionWasSaved()
    {
        StoreFile file;
        auto context = file.open()->mainContext();
        auto *provider = context->insert(newProvider());
        QVERIFY(context->save());
        const QString credential = provider->credentialID();

        QStringList removed;
        bool savedWhenRemoved = false;
        // Counting rows in the file at the moment of the call shows whether the deletion had
        // already been committed.
        const auto remover = [&](const QString &key) {
            removed << key;
            savedWhenRemoved = file.count("ProviderRecord") == 0;
        };

        // The hook makes the save inside deleteProvider fail. The call then has to return false,
        // skip the remover and leave the record Persistent; otherwise a provider would remain
        // whose key is lost.
        context->setBeforeCommitHook([] { throw StoreError(StoreError::Kind::Transient, 13, "database or disk is full"); });
        QVERIFY(!deleteProvider(*context, provider, remover));
        QVERIFY(removed.isEmpty()); // the provider stays, and keeps its key
        QCOMPARE(provider->state(), Record::State::Persistent);
        QCOMPARE(file.count("ProviderRecord"), 1);

        context->setBeforeCommitHook({});
        QVERIFY(deleteProvider(*context, provider, remover));
        QCOMPARE(removed, QStringList{credential});
        QVERIFY(savedWhenRemoved);
        QCOMPARE(provider->state(), Record::State::Deleted);
        QVERIFY(!deleteProvider(*context, provider, remover)); // already gone
        QCOMPARE(removed.size(), 1);
    }
};

HALVERN_TEST(ProviderRecordTest)
#include "ProviderRecordTest.moc"
