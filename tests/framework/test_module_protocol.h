// What the framework's fixture module tells its host, shared by the fixture
// and its tests. The fixture reports its observations through private request
// opcodes, which the host library records with every other request.
#pragma once

#include <cstdint>

namespace test_module {

enum Pin : int32_t { In, HostIn, Mode, OwnEnum, OwnBool, OwnFloat, Out, HostType, Extra, PinCount };

namespace observed {
constexpr int32_t statusSeen = 900;  // index pin, value status as pinStatusChanged saw it
constexpr int32_t dataEvent = 901;   // onEventKind2 ran: index value, value value2, ptr time stamp
constexpr int32_t called = 902;      // a call event's (kind 21) operation ran
constexpr int32_t destroyed = 903;   // index: pins still bound when the derived destructor ran
constexpr int32_t opened = 904;      // index block size, opt sample rate
constexpr int32_t currentValue = 905;  // opt: getCurrentValue of pin 0
constexpr int32_t pinInfoAsked = 906;  // index: the index getPinInfo was asked about
constexpr int32_t pinProbe = 907;      // index pin, value status, opt the value behind its variable
}  // namespace observed

}  // namespace test_module
