// The Kestrin deliverable's export.
#include "older_exports.h"
#include "logic_combiner_module.h"

OLDER_MODULE_MAIN(logic_combiner::Module)
