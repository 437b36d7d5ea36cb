#pragma once

#include "MediaJobFixture.h"

#include "media/library/MediaStore.h"
#include "platform/desktop/DesktopNotifier.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace halvern::test {

// A catalogue with two image series (the second mode of the second series is the image default),
// a mode that needs a reference image and no prompt, and one video series.
inline nlohmann::json studioCatalog()
{
    using json = nlohmann::json;
    // The two prompt parameters differ only in the required flag. With it a blank prompt blocks
    // the run; without it the mode can be started with no text.
    const json promptRequired = {{"name", "prompt"}, {"ui", "prompt"}, {"required", true}};
    const json promptOptional = {{"name", "prompt"}, {"ui", "prompt"}};
    // The order of the series matters: tests remove them by position, 0 being alpha and 2 being
    // motion, and the first mode of the first series is the choice when no default applies. Lists
    // of objects are spelled json::array because nlohmann turns bare braces into an object when
    // each element is a pair starting with a string.
    return {
        {"series",
         json::array(
             {{{"id", "alpha"},
               {"name", "Alpha"},
               {"modes",
                json::array(
                    {{{"model", "alpha-t2i"},
                      {"label", "Text to image"},
                      {"group", "image"},
                      {"params",
                       json::array({promptRequired,
                                    {{"name", "size"}, {"ui", "select"}, {"options", {"1024x1024", "2048x2048"}}, {"default", "1024x1024"}},
                                    {{"name", "n"}, {"ui", "number"}, {"min", 1}, {"max", 4}, {"step", 1}, {"default", 1},
                                     {"max_by", {{"param", "size"}, {"values", {{"2048x2048", 2}}}}}},
                                    {{"name", "guidance"}, {"ui", "number"}, {"min", 0}, {"max", 1}, {"step", 0.05}, {"default", 0.5}},
                                    {{"name", "seed"}, {"ui", "number"}, {"min", 0}, {"max", 100000}},
                                    {{"name", "watermark"}, {"ui", "bool"}, {"default", false}, {"advanced", true}}})}},
                     {{"model", "alpha-edit"},
                      {"label", "Edit"},
                      {"group", "image"},
                      {"refs", json::array({{{"field", "image"}, {"label", "Picture"}, {"kind", "image"}, {"max", 2}, {"required", true}}})},
                      {"params", json::array({promptOptional})}}})}},
              {{"id", "beta"},
               {"name", "Beta"},
               {"modes",
                json::array({{{"model", "beta-1"}, {"label", "One"}, {"group", "upscale"}, {"params", json::array({promptOptional})}},
                             {{"model", "beta-2"}, {"label", "Two"}, {"group", "image"}, {"params", json::array({promptRequired})}}})}},
              {{"id", "motion"},
               {"name", "Motion"},
               {"modes",
                json::array({{{"model", "motion-1"},
                              {"label", "Text to video"},
                              {"group", "video"},
                              {"params", json::array({promptRequired})}}})}}})},
        {"defaults", {{"image", "beta-2"}, {"video", "motion-1"}}}};
}

// Notifications recorded instead of shown.
struct RecordingNotifier final : DesktopNotifier {
    // Oldest first, title before body. Nothing here empties the list, so an instance that serves
    // several tests has to be cleared between them.
    QList<std::pair<QString, QString>> shown;
    void notify(const QString &title, const QString &body) override { shown.append({title, body}); }
};

} // namespace halvern::test
