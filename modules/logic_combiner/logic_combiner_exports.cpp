// The Kestrin deliverable's export.
#include "older_exports.h"
#include "logic_combiner_module.h"

SE_LEGACY_MAIN(logic_combiner::Module)
