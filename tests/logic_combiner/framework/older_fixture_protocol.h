// What the older generation's fixture module tells its host, shared by the fixture and
// its tests. The fixture reports its observations through private request
// opcodes, which the host library records with every other request.
#pragma once

#include <cstdint>

namespace older_fixture {

enum Pin : int32_t { In, Out, Host, Flag, Level, Custom, Choice, PinCount };

namespace observed {
constexpr int32_t processed = 900;   // index bufferOffset, value count, ptr clock at the call
constexpr int32_t statusSeen = 901;  // index pin, value status as pinStatusChanged saw it, ptr clock
constexpr int32_t dataEvent = 902;   // onEventKind2 ran: index value, value value2, ptr time stamp
constexpr int32_t called = 903;      // a scheduled call ran; ptr clock
constexpr int32_t previousStatus = 904;  // index the previously updated pin, value its status now
}  // namespace observed

// A data event (kind 2) with this value schedules a call value2 samples after its own stamp.
constexpr int32_t kScheduleRequest = 77;

}  // namespace older_fixture
