#pragma once

#include "model/store/EntityDescriptor.h"

namespace halvern {

// The schema of every data-space store, version 1: providers, conversations, messages,
// generated media and personas.
const Schema &storeSchema();

} // namespace halvern
