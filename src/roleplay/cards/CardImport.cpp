/*
 * Reads character cards from files, pasted text or JSON and converts them into import candidates.
 * The entry points meet in the JSON reader, which finds the list of card objects and hands them
 * one by one to the reader that fits their shape. A PNG first gives up its embedded card text and
 * is then attached to the candidates as their image. Cards without a name are dropped quietly;
 * input that yields no card at all throws an ImportError with a localized message. The user
 * placeholder is passed down the whole way because macros are expanded while a card is built.
 */
#include "roleplay/cards/RoleplayCardImport.h"

#include "platform/i18n/Localization.h"
#include "platform/text/Graphemes.h"
#include "roleplay/JSONValue.h"

#include <QRegularExpression>

namespace halvern::RoleplayCardImport {

namespace {

// The explicit length takes in the 8 signature bytes and leaves out the literal's closing null.
const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);

// Marked as not returning, so callers may use an optional straight after the check that leads
// here.
[[noreturn]] void fail(const char *key)
{
    throw ImportError(localized(QString::fromLatin1(key)));
}

// An empty array passes too. An empty list therefore ends in the "no characters" error and is not
// mistaken for a single card.
bool isObjectArray(const JSONValue &value)
{
    if (!value.is_array())
        return false;
    for (const JSONValue &element : value)
        if (!element.is_object())
            return false;
    return true;
}

// The elements when the value is an array of strings only; nothing otherwise.
std::optional<QStringList> textList(const JSONObject &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array())
        return std::nullopt;
    QStringList texts;
    for (const JSONValue &element : *found) {
        if (!element.is_string())
            return std::nullopt;
        texts << QString::fromStdString(element.get<std::string>());
    }
    return texts;
}

QString text(const JSONObject &object, const char *key)
{
    return jsonString(key, object);
}

void put(JSONObject &object, const char *key, const QString &value)
{
    object[key] = value.toStdString();
}

void putList(JSONObject &object, const char *key, const QStringList &values)
{
    setStringArray(values, key, object);
}

QRegularExpression caseless(const QString &pattern)
{
    // The Unicode option lets \s match white space beyond ASCII as well.
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption
                                           | QRegularExpression::UseUnicodePropertiesOption);
}

// The first line with any character, lines split at every line-break character.
QString firstNonEmptyLine(const QString &text)
{
    // CR and LF are separate breaks here, so CRLF yields an empty piece between them, which the
    // loop skips. A line of blanks counts as having characters.
    static const QRegularExpression lineBreak(QStringLiteral("[\\n\\x{000B}\\x{000C}\\r\\x{0085}\\x{2028}\\x{2029}]"));
    for (const QString &line : text.split(lineBreak))
        if (!line.isEmpty())
            return line;
    return QString();
}

QList<Candidate> readCards(const QList<JSONObject> &cards, const QString &userPlaceholder)
{
    QList<Candidate> candidates;
    for (const JSONObject &card : cards)
        if (std::optional<Candidate> read = candidate(card, userPlaceholder))
            candidates << std::move(*read);
    // Callers can rely on getting at least one candidate or an exception.
    if (candidates.isEmpty())
        fail("roleplay.import.error.noCharacters");
    return candidates;
}

} // namespace

QString rawValue(Format format)
{
    switch (format) {
    case Format::corvina: return QStringLiteral("corvina");
    case Format::sillyTavernV1: return QStringLiteral("sillyTavernV1");
    case Format::sillyTavernV2: return QStringLiteral("sillyTavernV2");
    case Format::png: return QStringLiteral("png");
    }
    return QString();
}

std::optional<Format> formatFromRawValue(const QString &raw)
{
    // Searches through rawValue so the strings are kept in one place. A new format must also join
    // this list, or its stored name will not be read back.
    for (Format format : { Format::corvina, Format::sillyTavernV1, Format::sillyTavernV2, Format::png })
        if (rawValue(format) == raw)
            return format;
    return std::nullopt;
}

QList<Candidate> candidatesFromFile(const QByteArray &bytes, const QString &userPlaceholder)
{
    // The content decides, not a file name: whatever lacks the PNG signature is treated as JSON.
    if (!bytes.startsWith(pngSignature))
        return candidatesFromJSON(bytes, userPlaceholder);
    const std::optional<QByteArray> cardText = pngCardText(bytes);
    if (!cardText)
        fail("roleplay.import.error.pngNoCard");
    QList<Candidate> candidates;
    for (Candidate read : candidatesFromJSON(*cardText, userPlaceholder)) {
        read.id = QUuid::createUuid();
        // Replaces the format the card reader set, so a candidate from a picture reports png
        // whichever layout its text had. The image bytes are implicitly shared, so several
        // candidates do not multiply them.
        read.format = Format::png;
        read.imageData = bytes;
        candidates << std::move(read);
    }
    return candidates;
}

QList<Candidate> candidatesFromText(const QString &pasted, const QString &userPlaceholder)
{
    QString json = pasted.trimmed();
    const QString fence = QStringLiteral("```");
    // Chat programs often wrap JSON in a code fence. For a first line of "```json", then the
    // object, then "```", the first line is removed and the text is cut at the closing fence,
    // which also drops any remarks after it.
    if (json.startsWith(fence)) {
        QStringList lines = json.split(QLatin1Char('\n'));
        lines.removeFirst(); // the fence and its language word
        json = lines.join(QLatin1Char('\n'));
        // The last fence is sought because a card's own text may contain one; a missing closing
        // fence leaves the text uncut.
        const qsizetype closing = json.lastIndexOf(fence);
        if (closing >= 0)
            json.truncate(closing);
    }
    return candidatesFromJSON(json.toUtf8(), userPlaceholder);
}

QList<Candidate> candidatesFromJSON(const QByteArray &bytes, const QString &userPlaceholder)
{
    const std::optional<JSONValue> decoded = RoleplayJSON::decode(bytes);
    if (!decoded)
        fail("roleplay.import.error.notJSON");
    const JSONValue &top = *decoded;

    QList<JSONObject> cards;
    if (isObjectArray(top)) {
        cards = QList<JSONObject>(top.begin(), top.end());
    } else if (top.is_object()) {
        // "roles" decides when present, even when it is no list: "characters" is not consulted then.
        const char *listKey = top.contains("roles") ? "roles" : top.contains("characters") ? "characters" : nullptr;
        // If the chosen member is not a list made up of objects, the top object itself is tried as
        // one card. A single stray element, such as a number, is enough for that.
        if (listKey && isObjectArray(top.at(listKey)))
            cards = QList<JSONObject>(top.at(listKey).begin(), top.at(listKey).end());
        else
            cards = { top };
    } else {
        fail("roleplay.import.error.noCharacters");
    }
    return readCards(cards, userPlaceholder);
}

std::optional<Candidate> candidate(const JSONObject &object, const QString &userPlaceholder)
{
    // The wrapped layout is tested first because its fields sit inside "data", where the key test
    // below would not see them. A wrapper without an object in "data" falls through to the later
    // tests.
    const auto spec = object.find("spec");
    const auto data = object.find("data");
    if (spec != object.end() && spec->is_string()
        && QString::fromStdString(spec->get<std::string>()).startsWith(QLatin1String("chara_card"))
        && data != object.end() && data->is_object())
        return sillyTavernCandidate(*data, Format::sillyTavernV2, userPlaceholder);
    // The presence of one of these keys is enough, even with a null value, so this test has to
    // come before the fallback to the app's own layout.
    for (const char *key : { "first_mes", "mes_example", "personality", "scenario" })
        if (object.contains(key))
            return sillyTavernCandidate(object, Format::sillyTavernV1, userPlaceholder);
    return ownCandidate(object);
}

std::optional<Candidate> sillyTavernCandidate(const JSONObject &object, Format format, const QString &userPlaceholder)
{
    const QString name = text(object, "name").trimmed();
    if (name.isEmpty())
        return std::nullopt;
    // Macros expand to the full trimmed name, while the card stores its first 30 graphemes.
    // Cutting by grapheme keeps an emoji or accented letter whole.
    const auto expanded = [&](const char *key) { return expandMacros(text(object, key), name, userPlaceholder); };

    Candidate result;
    result.format = format;
    JSONObject card = JSONObject::object();
    put(card, "name", firstGraphemes(name, 30));

    QStringList promptParts;
    // Empty parts are left out before joining, so a description "A" and a scenario "B" without a
    // personality give "A", a blank line and "B".
    for (const char *key : { "description", "personality", "scenario" })
        if (QString part = expanded(key); !part.isEmpty())
            promptParts << part;
    put(card, "prompt", promptParts.join(QStringLiteral("\n\n")));

    const QString notes = expanded("creator_notes");
    // The short description prefers the creator's notes and falls back to the card's description,
    // which also goes into the prompt in full.
    put(card, "description", firstGraphemes(firstNonEmptyLine(notes.isEmpty() ? expanded("description") : notes), 100));
    const QString firstMessage = expanded("first_mes");
    put(card, "firstMessage", firstMessage);
    put(card, "exampleDialogue", expanded("mes_example").remove(QStringLiteral("<START>")).trimmed());

    if (const std::optional<QStringList> greetings = textList(object, "alternate_greetings")) {
        QStringList kept;
        // Checked after expansion, which trims, so a greeting of blanks is dropped. The key is
        // written only if a greeting remains.
        for (const QString &greeting : *greetings)
            if (QString line = expandMacros(greeting, name, userPlaceholder); !line.isEmpty())
                kept << line;
        if (!kept.isEmpty())
            putList(card, "alternateGreetings", kept);
    }
    if (const std::optional<QStringList> tags = textList(object, "tags"); tags && !tags->isEmpty())
        putList(card, "tags", tags->mid(0, 10));

    // A card without prompt text is still imported: the first message takes the place of the empty
    // prompt stored above, and the warning tells the user. If that is empty too, the prompt stays
    // empty.
    if (promptParts.isEmpty()) {
        put(card, "prompt", firstMessage);
        result.warnings << localized(QStringLiteral("roleplay.import.warning.noPrompt"));
    }
    result.card = RoleCard(card);
    return result;
}

std::optional<Candidate> ownCandidate(const JSONObject &object)
{
    const QString name = firstGraphemes(firstString({ QStringLiteral("name") }, object), 30);
    if (name.isEmpty())
        return std::nullopt;
    Candidate result;
    result.format = Format::corvina;
    JSONObject card = JSONObject::object();
    put(card, "name", name);
    // Alternative keys are listed by priority: a non-blank "prompt" wins over "setting", and that
    // over "persona".
    put(card, "prompt", firstString({ "prompt", "setting", "persona" }, object));
    const QString description = firstGraphemes(firstString({ "description", "bio", "intro" }, object), 100);
    put(card, "description", description);
    put(card, "appearance", firstString({ "appearance" }, object));
    put(card, "firstMessage", firstString({ "firstMessage", "first_message", "greeting" }, object));
    put(card, "exampleDialogue", firstString({ "exampleDialogue", "example_dialogue" }, object));
    put(card, "likes", firstString({ "likes" }, object));
    put(card, "dislikes", firstString({ "dislikes" }, object));
    RoleCard role(card);

    // Lower-cased so that the spelling "Female" is looked up as "female". An unknown word leaves
    // the gender unset here and gives no warning.
    const QString gender = firstString({ "gender" }, object).toLower();
    if (const std::optional<RoleplayGender> known = RoleplayEnum::fromRaw<RoleplayGender>(gender))
        role.setGender(known);

    // The camel-case key decides when present, even if its value turns out not to be a list; the
    // other spelling is then ignored.
    const char *greetingsKey = object.contains("alternateGreetings") ? "alternateGreetings" : "alternate_greetings";
    if (const std::optional<QStringList> greetings = textList(object, greetingsKey); greetings && !greetings->isEmpty())
        putList(role.raw, "alternateGreetings", *greetings);
    if (const std::optional<QStringList> tags = textList(object, "tags"))
        putList(role.raw, "tags", tags->mid(0, 10));

    // A picture is only taken inline; addresses and paths point at files this machine may not reach.
    const QString avatar = text(object, "avatar").trimmed();
    if (avatar.startsWith(QLatin1String("data:image/"))) {
        // The limit applies to the whole data URL as UTF-8, not to the decoded picture, which is
        // smaller when held as base64. A picture over it is left out with a warning and the card
        // is kept.
        if (avatar.toUtf8().size() <= maxAvatarBytes)
            put(role.raw, "avatar", avatar);
        else
            result.warnings << localized(QStringLiteral("roleplay.import.warning.avatarTooBig"));
    }
    // Runs after the fields are filled, so it sees the prompt the card really has. The shortened
    // description stands in for a missing one.
    if (role.prompt().isEmpty()) {
        put(role.raw, "prompt", description);
        result.warnings << localized(QStringLiteral("roleplay.import.warning.noPrompt"));
    }
    result.card = role;
    return result;
}

QString firstString(const QStringList &keys, const JSONObject &object)
{
    for (const QString &key : keys) {
        // Trimmed before the test, so a value of blanks counts as missing and the next key gets
        // its turn.
        const QString value = jsonString(key.toUtf8().constData(), object).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

QString expandMacros(const QString &input, const QString &character, const QString &user)
{
    // One pass over the text: a name that itself holds a macro is inserted as typed, never
    // expanded again.
    static const QRegularExpression macro =
        caseless(QStringLiteral("\\{\\{\\s*(char|user)\\s*\\}\\}|<(BOT|USER)>"));
    QString result;
    qsizetype copied = 0;
    QRegularExpressionMatchIterator matches = macro.globalMatch(input);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // Copies the plain text between the last macro and this one. In "Hi {{user}}!" the match
        // spans 3 to 11: "Hi " is copied, the name added, and the tail from 11 supplies "!".
        result += QStringView(input).sliced(copied, match.capturedStart() - copied);
        // Group 1 holds the word of the brace form, group 2 that of the angle form. Lower-casing
        // lets {{Char}} and <bot> both select the character's name.
        const QString word = (match.hasCaptured(1) ? match.captured(1) : match.captured(2)).toLower();
        result += word == u"char" || word == u"bot" ? character : user;
        copied = match.capturedEnd();
    }
    result += QStringView(input).sliced(copied);
    return result.trimmed();
}

// The set must hold trimmed, lower-cased names, as the comparison does. With "mira" and "mira 2"
// taken, "Mira" becomes "Mira 3". The set is not changed here, so a caller naming several cards
// has to add each result itself.
QString uniqueName(const QString &name, const QSet<QString> &existingLowercased)
{
    if (!existingLowercased.contains(name.trimmed().toLower()))
        return name;
    // Ends because the set is finite, so some number is free.
    for (qint64 suffix = 2;; ++suffix) {
        const QString attempt = name + QLatin1Char(' ') + QString::number(suffix);
        if (!existingLowercased.contains(attempt.trimmed().toLower()))
            return attempt;
    }
}

} // namespace halvern::RoleplayCardImport
