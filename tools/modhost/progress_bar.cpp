/*
 * Draws a text progress bar on stderr, rewriting a single line with carriage returns. It draws
 * only when enabled and stderr is a terminal, stays silent for the first second, redraws at most
 * every 100 ms, and only when the whole percentage has changed.
 */
#include "progress_bar.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace modhost {

namespace {
constexpr int kWidth = 40;
constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
}  // namespace

ProgressBar::ProgressBar(bool enabled)
    : enabled_(enabled && isatty(STDERR_FILENO) != 0), started_(Clock::now()) {}

ProgressBar::~ProgressBar() {
    // 52 spaces cover the widest bar, "[" plus 40 characters plus "] 100%", which is 47
    // characters.
    if (drawn_) std::fprintf(stderr, "\r%*s\r", kWidth + 12, "");
}

void ProgressBar::update(int64_t done, int64_t total) {
    // A zero total returns here before the divisions below.
    if (!enabled_ || total <= 0) return;
    const Clock::time_point now = Clock::now();
    if (now - started_ < kQuietStart || (drawn_ && now - lastDrawn_ < kRedrawInterval)) return;
    // Integer percent truncates: for example, done 1 of total 3 gives 33.
    const int percent = static_cast<int>(done * 100 / total);
    if (percent == lastPercent_) return;
    const int filled = static_cast<int>(done * kWidth / total);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(kWidth, ' ');
    std::fprintf(stderr, "\r[%s] %3d%%", bar.c_str(), percent);
    std::fflush(stderr);
    drawn_ = true;
    lastPercent_ = percent;
    lastDrawn_ = now;
}

}  // namespace modhost
