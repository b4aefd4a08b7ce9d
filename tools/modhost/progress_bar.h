// A progress bar on stderr, drawn only when stderr is a terminal and the
// render has already taken more than a second; silent otherwise.
#pragma once

#include <chrono>
#include <cstdint>

namespace modhost {

class ProgressBar {
public:
    explicit ProgressBar(bool enabled);
    ~ProgressBar();  // clears the bar's line if one was drawn
    void update(int64_t done, int64_t total);

private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    bool drawn_ = false;
    int lastPercent_ = -1;
    Clock::time_point started_;
    Clock::time_point lastDrawn_;
};

}  // namespace modhost
