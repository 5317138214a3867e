#pragma once

// The catalog of the built-in demonstration library: 16 photos of three pictures in the program's
// resource folder "Demo/" and 9 stories. Any thread.

#include "catalog/CatalogRecords.h"

namespace ulv {

// A freshly built demonstration catalog: new ids at every call, the same content otherwise.
Catalog buildDemoCatalog();

} // namespace ulv
