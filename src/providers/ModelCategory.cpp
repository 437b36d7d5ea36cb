/*
 * Sorts entries of a provider's model list into chat, image or video by matching words in loosely
 * shaped JSON. modelMatches is the gate: it first drops kinds such as embeddings and speech, then
 * asks the entry's endpoint types, then declaredCategory, then words in the id and name, and stops
 * at the first source that gives an answer. Substring tests run on text without "_" and "-", so
 * spelling variants compare equal, while type and label values are compared whole. Nothing is
 * remembered between calls.
 */
#include "providers/ModelCategory.h"

#include <array>

namespace halvern::AIService {

namespace {

using Words = std::initializer_list<const char *>;

// The pointer leads into `entry`, so it holds only while the entry lives unchanged. A non-object
// gives null just as a missing key does, and valueText and stringList both accept null.
const nlohmann::json *field(const nlohmann::json &entry, const char *key)
{
    if (!entry.is_object())
        return nullptr;
    const auto it = entry.find(key);
    return it == entry.end() ? nullptr : &*it;
}

QString elementText(const nlohmann::json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// With `normalise` set, only the words are normalised here; the haystack must already be.
// "video-generation" is then looked up as "videogeneration".
bool containsAny(const QString &haystack, Words words, bool normalise)
{
    for (const char *word : words) {
        const QString w = QString::fromUtf8(word);
        if (haystack.contains(normalise ? normalized(w) : w))
            return true;
    }
    return false;
}

// Compares whole values and case-sensitively, so callers lower-case `value` first. Hyphens and
// underscores count, which is why the lists spell out both forms.
bool isOneOf(const QString &value, Words words)
{
    for (const char *word : words)
        if (value == QString::fromUtf8(word))
            return true;
    return false;
}

// The space between values keeps neighbours from running into one word: tasks ["text-to-video",
// "chat"] become "texttovideo chat". Absent keys add nothing, and an entry with none of them gives
// an empty text that matches no word.
QString keyedText(const nlohmann::json &entry, Words keys)
{
    QStringList texts;
    for (const char *key : keys)
        if (const auto text = valueText(field(entry, key)))
            texts.append(*text);
    return normalized(texts.join(u' '));
}

// The order counts: declaredCategory takes the first key that holds a recognised string.
constexpr Words typeKeys = {"type", "model_type", "modelType", "api_model_type", "apiModelType"};
constexpr Words taskKeys = {"taskType", "task_type", "tasks", "capabilities", "supportedGenerationMethods"};
constexpr Words modalityKeys = {"output_modalities", "outputModalities", "output_modality", "outputModality"};
constexpr Words typeTextKeys = {"type", "model_type", "modelType", "output_modalities", "outputModalities"};

} // namespace

// Spaces stay, so "nano-banana" becomes "nanobanana" while "nano banana" is unchanged and needs
// its own entry in a word list.
QString normalized(const QString &text)
{
    QString out = text.toLower();
    out.remove(u'_');
    out.remove(u'-');
    return out;
}

// A JSON null is still a value and gives "null"; only a null pointer gives none. An empty array
// gives an empty text, and an object contributes its values but not its keys.
std::optional<QString> valueText(const nlohmann::json *value)
{
    if (!value)
        return std::nullopt;
    if (value->is_string())
        return QString::fromStdString(value->get<std::string>());
    if (value->is_array() || value->is_object()) {
        QStringList texts;
        for (const auto &element : *value)
            texts.append(elementText(element));
        return texts.join(u' ');
    }
    return QString::fromStdString(value->dump());
}

QString normalizedText(std::initializer_list<const nlohmann::json *> values)
{
    QStringList texts;
    for (const nlohmann::json *value : values)
        if (const auto text = valueText(value))
            texts.append(*text);
    return normalized(texts.join(u' '));
}

QStringList stringList(const nlohmann::json *value)
{
    QStringList out;
    if (!value)
        return out;
    if (value->is_string())
        return {QString::fromStdString(value->get<std::string>())};
    if (value->is_array())
        for (const auto &element : *value)
            if (element.is_string())
                out.append(QString::fromStdString(element.get<std::string>()));
    return out;
}

// Sources are asked in a fixed order: type fields, video and image tasks, output modalities,
// labels, and last the chat words in the tasks. Chat tasks wait until the end so that an entry
// listing "chat" beside an image label still counts as image.
std::optional<ProviderCategory> declaredCategory(const nlohmann::json &entry)
{
    for (const char *key : typeKeys) {
        const nlohmann::json *value = field(entry, key);
        if (!value || !value->is_string())
            continue;
        // An unknown type does not end the search: {"type": "model", "model_type": "image"} passes
        // over "model" and gives image.
        const QString type = QString::fromStdString(value->get<std::string>()).toLower();
        if (isOneOf(type, {"image", "image_generation", "image-generation"}))
            return ProviderCategory::image;
        if (isOneOf(type, {"video", "video_generation", "video-generation"}))
            return ProviderCategory::video;
        if (isOneOf(type, {"text", "chat", "language", "llm"}))
            return ProviderCategory::chat;
    }

    const QString tasks = keyedText(entry, taskKeys);
    if (containsAny(tasks, {"texttovideo", "imagetovideo", "videotovideo", "reference-to-video", "generatevideos",
                            "video_generation", "video-generation"},
                    true))
        return ProviderCategory::video;
    if (containsAny(tasks, {"texttoimage", "imagetoimage", "generateimages", "image_generation", "image-generation",
                            "image editing"},
                    true))
        return ProviderCategory::image;

    // Text output alone declares nothing, since image models may list it too; ["text", "image"]
    // gives image. Video is tested first, so it wins when both are present.
    const QString modalities = keyedText(entry, modalityKeys);
    if (modalities.contains(u"video"))
        return ProviderCategory::video;
    if (modalities.contains(u"image"))
        return ProviderCategory::image;

    // The first recognised label decides, with categories ahead of tags.
    const QStringList labels = stringList(field(entry, "categories")) + stringList(field(entry, "tags"));
    for (const QString &label : labels) {
        const QString l = label.toLower();
        if (isOneOf(l, {"video", "video-generation", "text-to-video", "image-to-video"}))
            return ProviderCategory::video;
        if (isOneOf(l, {"image", "image-generation", "text-to-image", "image-to-image"}))
            return ProviderCategory::image;
        if (isOneOf(l, {"text", "chat", "llm", "language"}))
            return ProviderCategory::chat;
    }

    if (containsAny(tasks, {"chat", "completion", "text_generation"}, true))
        return ProviderCategory::chat;
    return std::nullopt;
}

bool modelMatches(const ModelOption &model, const nlohmann::json &entry, ProviderCategory category)
{
    const QString handle = normalized(model.id + u' ' + model.name);
    const bool excludedByName =
        containsAny(handle, {"embedding", "embed-", "rerank", "moderation", "whisper", "tts", "text-to-speech",
                             "speech-to-text", "transcription", "transcribe", "realtime", "audio-preview"},
                    true);
    // This runs before the endpoint types are read, so a chat-like endpoint can't bring an
    // embedding model back. Output modalities are part of the text, so an entry that outputs both
    // text and audio is dropped as well.
    if (containsAny(keyedText(entry, typeTextKeys),
                    {"embedding", "rerank", "moderation", "transcription", "speech", "audio"}, true))
        return false;
    if (excludedByName)
        return false;

    QStringList endpoints = stringList(field(entry, "supported_endpoint_types"));
    // A non-empty list is final and one fitting endpoint is enough. With ["openai",
    // "image-generation"] the entry serves chat through the first and image through the second,
    // but not video.
    if (!endpoints.isEmpty()) {
        for (QString &e : endpoints)
            e = e.toLower();
        for (const QString &e : endpoints) {
            switch (category) {
            case ProviderCategory::chat:
                if (!e.contains(u"image") && !e.contains(u"video"))
                    return true;
                break;
            case ProviderCategory::image:
                if (e.contains(u"image"))
                    return true;
                break;
            case ProviderCategory::video:
                if (e.contains(u"video"))
                    return true;
                break;
            }
        }
        return false;
    }

    // A declared category outranks the name, even when the name holds a word of another category.
    if (const auto declared = declaredCategory(entry))
        return *declared == category;

    const bool imageNamed =
        containsAny(handle, {"image", "seedream", "nano-banana", "nano banana", "dall-e", "dalle", "flux", "imagen",
                             "ideogram", "recraft", "stable-diffusion", "sdxl", "midjourney", "kolors", "grok-imagine"},
                    true);
    const bool videoNamed = containsAny(handle, {"video", "seedance", "veo", "sora", "kling", "hailuo", "runway", "luma",
                                                 "vidu", "minimax-video", "wan2", "wan-2"},
                                        true);
    // With nothing declared, chat is the default for names without a known word. A name with both
    // kinds of word counts as video only: "x-image-to-video" contains "image" and "video".
    switch (category) {
    case ProviderCategory::chat: return !imageNamed && !videoNamed;
    case ProviderCategory::image: return imageNamed && !videoNamed;
    case ProviderCategory::video: return videoNamed;
    }
    return false;
}

} // namespace halvern::AIService
