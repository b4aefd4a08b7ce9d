// What the host shows for the oscillator: its name (also its identifier) and
// its about text, fifteen lines with no line feed after the last.
#pragma once

namespace oscillator {

inline constexpr const char* kModuleName = "Orlo Tessel SE";

inline constexpr const char* kAboutText =
    "Orlo Tessel SE v0.9\n"
    "By the Orlo Audio Team\n"
    "www.orlo.example\n"
    "2026\n"
    "\n"
    "Pitch - 1 Volt per Octave\n"
    "Wave - 32 Waveforms\n"
    "Sync - Restarts Waveform on VC Rising\n"
    "Detune - Detune for Unison Mode\n"
    "Unison - 7 Voice Unison Mode On/Off\n"
    "On/Off - Enable/Disable Sleep Mode\n"
    "\n"
    "\n"
    "** CAUTION ! HIGH VOLTAGE **\n"
    "NO USER SERVICABLE PARTS INSIDE";

inline constexpr const char* kWaveList =
    "Sine=1,Saw=2,SoftSaw=3,Ramp=4,SoftRamp=5,Triangle=6,TriSaw=7,TriRamp=8,TriSqr=9,"
    "SoftSqr=10,SinSqr=11,SawSinSqr=12,BuzzSaw=13,Dipole=14,Tripole=15,Convex=16,Geode=17,"
    "Sine f2=18,Sine f3=19,Sine f4=20,Sine f5=21,Sine f6=22,Sine f7=23,Sine f8=24,Sine f9=25,"
    "Sine f10=26,Sine f11=27,Sine f12=28,Sine f13=29,Sine f14=30,Sine f15=31,Sine f16=32";

}  // namespace oscillator
