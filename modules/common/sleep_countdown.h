// The samples a module still renders after its output went quiet before it
// asks the host to sleep. Once used up the count stays where it is, so it cannot
// run past the int range however long the host keeps calling, and every later
// call asks again.
#pragma once

#include <cstdint>

class SleepCountdown {
public:
    void restart(int32_t samples) { left_ = samples; }
    // Counts a call of `samples` (none for zero or fewer); true once used up.
    bool usedUpAfter(int32_t samples) {
        if (left_ > 0 && samples > 0) left_ -= samples;
        return left_ <= 0;
    }

private:
    int32_t left_ = 0;
};
