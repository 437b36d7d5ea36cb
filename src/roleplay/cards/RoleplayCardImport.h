#pragma once

#include "platform/errors/LocalizedError.h"
#include "roleplay/RoleCard.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace halvern::RoleplayCardImport {

// Turns character cards made elsewhere (SillyTavern layouts 1 and 2, our own layout, as JSON, in
// a PNG text chunk or pasted) into unsaved characters, and writes our own roles export file.
// Pure functions of their arguments: any thread.

// The layout a card was read from; every card out of a PNG file counts as `png`.
enum class Format { corvina, sillyTavernV1, sillyTavernV2, png };
QString rawValue(Format format);
std::optional<Format> formatFromRawValue(const QString &raw);

// One imported character before it is saved. The card never carries "id", so saving creates.
struct Candidate {
    QUuid id = QUuid::createUuid();
    RoleCard card;
    Format format = Format::corvina;
    // The whole PNG file a card came from (the library makes the avatar of it); none otherwise.
    std::optional<QByteArray> imageData;
    // Localised when they arose, in that order.
    QStringList warnings;
};

// An input that yields no candidate; the message is already localised.
class ImportError : public LocalizedError {
public:
    explicit ImportError(QString message) : message(std::move(message)) {}
    QString localizedDescription() const override { return message; }
    QString message;
};

// The avatar data URLs larger than this many UTF-8 bytes are dropped on import.
inline constexpr qsizetype maxAvatarBytes = 2'097'152;

// A picked file: a PNG carrying a card, else JSON. Throws ImportError.
QList<Candidate> candidatesFromFile(const QByteArray &bytes, const QString &userPlaceholder);
// Pasted text: JSON, optionally inside a Markdown code fence. Throws ImportError.
QList<Candidate> candidatesFromText(const QString &text, const QString &userPlaceholder);
// JSON bytes: a list of cards, an object with "roles" or "characters", or one card. Throws ImportError.
QList<Candidate> candidatesFromJSON(const QByteArray &bytes, const QString &userPlaceholder);
// One card in any layout; none when it has no name.
std::optional<Candidate> candidate(const JSONObject &object, const QString &userPlaceholder);
std::optional<Candidate> sillyTavernCandidate(const JSONObject &object, Format format, const QString &userPlaceholder);
std::optional<Candidate> ownCandidate(const JSONObject &object);

// The first of the keys whose value is a text that is not blank, trimmed; else "".
QString firstString(const QStringList &keys, const JSONObject &object);
// The base64-decoded card text of the "ccv3" chunk, else of the last "chara" chunk; the PNG is
// walked chunk by chunk without decoding the picture. None when there is no usable text.
std::optional<QByteArray> pngCardText(const QByteArray &png);
// "{{char}}" and "<BOT>" become the character, "{{user}}" and "<USER>" the placeholder (any
// case, spaces inside the braces allowed); the names are inserted as typed. Trimmed.
QString expandMacros(const QString &text, const QString &character, const QString &user);
// The name, or the name with " 2", " 3"… when its trimmed lowercased form is taken.
QString uniqueName(const QString &name, const QSet<QString> &existingLowercased);

// --- The roles export file

// One element of "roles": the exportable keys of a character's object.
JSONObject exportObject(const JSONObject &raw);
// The file's bytes: pretty JSON, keys sorted at every level, slashes unescaped.
QByteArray exportData(const QList<RoleCard> &roles, const QDateTime &exportedAt);
// A suggested name made safe as a file name (without extension); never empty.
QString sanitizedFileName(const QString &name);

} // namespace halvern::RoleplayCardImport
