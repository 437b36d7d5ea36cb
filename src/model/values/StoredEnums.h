/*
 * Ties five enumerations to the texts that stand for them in stored data. The templates of
 * RawEnum.h walk each `cases` table: rawValue goes from case to text, fromRawValue from text to
 * case, and allCases lists the cases where `iterable` is true. Changing a text here makes values
 * stored under the old one unreadable.
 */
#pragma once

#include "model/values/RawEnum.h"

namespace halvern {

// Wire protocol of a provider.
enum class ProviderKind { openAI, anthropic, custom };
// What a provider serves.
enum class ProviderCategory { chat, image, video };
// Reasoning effort of a conversation.
enum class ReasoningLevel { off, low, medium, high, max };
// Kind of a generated media item.
enum class MediaKind { image, video };
// Author of a message. Offers no list of its cases.
enum class MessageRole { user, assistant, system };

template<>
struct RawEnumTraits<ProviderKind> {
    static constexpr bool iterable = true;
    // The size must equal the number of entries: a larger one would leave a trailing entry with a
    // null name. A case missing from the table gets a null string from rawValue.
    static constexpr std::array<std::pair<ProviderKind, const char *>, 3> cases{{
        {ProviderKind::openAI, "openAI"},
        {ProviderKind::anthropic, "anthropic"},
        {ProviderKind::custom, "custom"},
    }};
};

template<>
struct RawEnumTraits<ProviderCategory> {
    static constexpr bool iterable = true;
    // MediaKind also uses "image" and "video", so the type asked for decides the meaning: "chat"
    // reads as a ProviderCategory but gives no value as a MediaKind.
    static constexpr std::array<std::pair<ProviderCategory, const char *>, 3> cases{{
        {ProviderCategory::chat, "chat"},
        {ProviderCategory::image, "image"},
        {ProviderCategory::video, "video"},
    }};
};

template<>
struct RawEnumTraits<ReasoningLevel> {
    static constexpr bool iterable = true;
    // allCases returns the levels in this table's order, from off up to max.
    static constexpr std::array<std::pair<ReasoningLevel, const char *>, 5> cases{{
        {ReasoningLevel::off, "off"},
        {ReasoningLevel::low, "low"},
        {ReasoningLevel::medium, "medium"},
        {ReasoningLevel::high, "high"},
        {ReasoningLevel::max, "max"},
    }};
};

template<>
struct RawEnumTraits<MediaKind> {
    static constexpr bool iterable = true;
    static constexpr std::array<std::pair<MediaKind, const char *>, 2> cases{{
        {MediaKind::image, "image"},
        {MediaKind::video, "video"},
    }};
};

template<>
struct RawEnumTraits<MessageRole> {
    // With false, allCases<MessageRole>() does not compile; rawValue and fromRawValue still work,
    // as they use only the table.
    static constexpr bool iterable = false;
    static constexpr std::array<std::pair<MessageRole, const char *>, 3> cases{{
        {MessageRole::user, "user"},
        {MessageRole::assistant, "assistant"},
        {MessageRole::system, "system"},
    }};
};

} // namespace halvern
