#include "FuzzSupport.h"

#include "agent/skills/FrontMatter.h"

using namespace halvern;

// A SKILL.md from a folder, an index or a repository: its front matter is read whatever the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FrontMatter matter = parseFrontMatter(halvern::fuzz::text(data, size));
    for (auto it = matter.fields.cbegin(); it != matter.fields.cend(); ++it)
        (void)unquoteScalar(it.value());
    return 0;
}
