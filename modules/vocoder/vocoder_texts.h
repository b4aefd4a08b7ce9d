// The texts the vocoder reports through getModuleProperties.
#pragma once

inline constexpr const char* kVocoderName = "Orlo Vocoder";

// 17 lines joined by single line feeds, none after the last.
inline constexpr const char* kVocoderAbout =
    "Orlo Vocoder v1.0\n"
    "Orlo Audio Team\n"
    "https://orlo.example\n"
    "2026\n"
    "\n"
    "4-128 Band Vocoder\n"
    "\n"
    "\n"
    "Carrier - Signal to be Vocoded\n"
    "Modulator - Source signal supplying frequency components\n"
    "Bands - Number of frequency bands 1-128\n"
    "Freeze - Holds all current frequency components\n"
    "Frequency - Center frequency for all bands\n"
    "Separation - (Reserved for future use)\n"
    "Attack - Envelope Follower Attack time\n"
    "Decay - Envelope Follower Decay time\n"
    "Peak RMS - Modulator Gain in Peak RMS";
