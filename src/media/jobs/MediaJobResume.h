#pragma once

#include <memory>

namespace halvern {

class ModelContext;

// Looks at every "generating" record of the context's data space: one without a job id fails as
// interrupted, one with a job id of the service ("corvina") is followed again by a run of its
// own, any other fails as its provider is gone. Records whose jobs are followed in this process
// are left alone, and each job gets at most one follower however often the pass runs. Saves the
// context, also when nothing changed, and returns without waiting for the followers. Main thread.
void resumeMediaJobs(std::shared_ptr<ModelContext> context);

} // namespace halvern
