#pragma once

namespace halvern {

// Where the PDF reader library lies: relative to an installed program's folder, and where this
// build made it. Written by the build into one generated source.
extern const char *const pdfModuleFromProgram;
extern const char *const pdfModuleBuilt;

} // namespace halvern
