#pragma once

#include <memory>

namespace halvern {

class ModelContext;
class ProviderRecord;

// First-run seeding and the one-off provider migrations of a data space. Each step completes
// once per space: its flag ("<name>@<space id>") is set only after its save succeeded (or when
// it had nothing to do), so a failed step runs again at the next launch. A step whose fetch
// fails stops there, without inserting or setting its flag.

// The entry point of the launch pass: both migrations, then the seed.
void seedDefaultData(ModelContext &context);
// Keeps only chat providers of kind openAI or anthropic (and the service's built-in provider).
void migrateChatOnlyProviders(ModelContext &context);
// Turns reasoning on for the vision-capable "claude-haiku-5-5" entries of anthropic providers.
void migrateClaudeHaikuReasoning(ModelContext &context);
// Adds the Anthropic provider once to a space that has providers but none of kind anthropic.
void seedAnthropicProviderOnce(ModelContext &context);
// The seeded, disabled Anthropic provider, not inserted.
std::unique_ptr<ProviderRecord> makeAnthropicProvider();

namespace seed {
constexpr const char *openAIBaseURL = "https://api.openai.com";
constexpr const char *anthropicBaseURL = "https://api.anthropic.com";
} // namespace seed

} // namespace halvern
