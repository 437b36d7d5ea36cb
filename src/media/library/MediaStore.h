#pragma once

#include <functional>
#include <memory>

namespace halvern {

class ModelContext;

// The store the media screens read and delete from: the current data space's context, or what a
// test installs. Null while no data space is open.
using MediaContextSource = std::function<std::shared_ptr<ModelContext>()>;
std::shared_ptr<ModelContext> currentMediaContext();
void installMediaContextSource(MediaContextSource source); // empty restores the data space's

} // namespace halvern
