#include "harmonic_rows.h"

#include <bit>
#include <cstdint>

namespace oscillator {

static_assert(std::bit_cast<uint32_t>(kTableStep) == 0x3CC90FDBu);
static_assert(std::bit_cast<uint32_t>(kTableScale) == 0x4222F983u);

namespace {

// Harmonic 1 first; missing trailing harmonics are zero.
constexpr HarmonicRows kRows = {{
    /*  0 (none)     */ {},
    /*  1 Sine       */ {1.0f},
    /*  2 Saw        */ {-1.0f, 0.5f, -0.333f, 0.25f, -0.2f, 0.166f, -0.142f, 0.125f, -0.111f, 0.1f,
                         -0.09f, 0.083f, -0.076f, 0.071f, -0.066f, 0.0f},
    /*  3 SoftSaw    */ {1.0f, 0.29f, 0.07f, 0.03f, 0.01f},
    /*  4 Ramp       */ {1.0f, -0.5f, 0.333f, -0.25f, 0.2f, -0.166f, 0.142f, -0.125f, 0.111f, -0.1f,
                         0.09f, -0.083f, 0.076f, -0.071f, 0.066f, 0.0f},
    /*  5 SoftRamp   */ {-1.0f, -0.29f, -0.07f, -0.03f, -0.01f},
    /*  6 Triangle   */ {1.0f, 0.0f, -0.07f, 0.0f, 0.01f},
    /*  7 TriSaw     */ {1.0f, -0.23f, 0.005f, 0.03f, -0.01f, 0.0f, 0.01f},
    /*  8 TriRamp    */ {-1.0f, 0.23f, -0.005f, -0.03f, 0.01f, 0.0f, -0.01f},
    /*  9 TriSqr     */ {0.5f, 0.09f, -0.5f, -0.5f, -0.145f, 0.105f, 0.14f, 0.02f, -0.06f, 0.0f,
                         0.05f, 0.025f, -0.005f, -0.015f, -0.015f, -0.005f},
    /* 10 SoftSqr    */ {1.0f, 0.0f, 0.07f, 0.0f, -0.01f},
    /* 11 SinSqr     */ {0.0f, 0.23f, -0.8f, -1.0f, -0.01f, 0.07f, -0.01f, 0.05f, -0.08f, 0.0f,
                         0.01f, 0.01f, 0.04f, 0.0f, 0.0f, 0.0f},
    /* 12 SawSinSqr  */ {0.03f, 0.95f, 0.33f, -0.48f, -0.01f, 0.07f, -0.01f, 0.05f, -0.08f, 0.0f,
                         0.01f, 0.01f, 0.04f, 0.0f, 0.0f, 0.0f},
    /* 13 BuzzSaw    */ {-0.88f, -0.6f, 0.055f, 0.09f, -0.16f, -0.13f, 0.03f, 0.08f, 0.09f, 0.1f,
                         0.06f},
    /* 14 Dipole     */ {1.0f, 0.0f, -0.66f, 0.0f, 0.22f},
    /* 15 Tripole    */ {-1.0f, 0.99f, -0.37f},
    /* 16 Convex     */ {-0.5f, 0.0f, -0.5f, 0.0f, 0.5f, 0.0f, -0.5f, 0.0f, 0.35f, 0.0f, -0.17f, 0.0f,
                         0.055f, 0.0f, 0.04f, 0.0f},
    /* 17 Geode      */ {-0.5f, 0.5f, -0.49f, 0.21f, -0.065f, -0.13f},
    /* 18 Sine f2    */ {0.8f, 0.8f},
    /* 19 Sine f3    */ {0.6f, 0.6f, 0.6f},
    /* 20 Sine f4    */ {0.5f, 0.5f, 0.5f, 0.5f},
    /* 21 Sine f5    */ {0.4f, 0.4f, 0.4f, 0.4f, 0.4f},
    // 22 .. 32, Sine f6 .. Sine f16: filled below, 0.3 for harmonics 1 .. N.
}};

}  // namespace

void buildHarmonicRows(HarmonicRows& rows) {
    rows = kRows;
    // Sine fN is N equal partials (not one partial at harmonic N).
    for (int partials = 6; partials <= kHarmonicCount; ++partials) {
        HarmonicRow& row = rows[partials + 16];
        row.fill(0.0f);
        for (int h = 0; h < partials; ++h) row[h] = 0.3f;
    }
}

}  // namespace oscillator
