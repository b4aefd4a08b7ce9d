// Rules 17, 18, 25 and 32 of the logic combiner against their literal loops.
// Built without coverage instrumentation: the loops are the oracle, not the
// code under test, and traced they took three quarters of each session.
#pragma once

namespace fuzz {

// Stops the run when the bounded form of rule 17, 18, 25 or 32 differs from
// its literal loop at A = a, B = b, wherever that loop ends within a bounded
// number of turns.
void checkIteratedRules(float a, float b);

}  // namespace fuzz
