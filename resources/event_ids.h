// The ids and types of Tessel.exe's events in the Application log (source "Tessel"); their texts are
// in tessel_events.mc beside this file, which windmc compiles into the program's message table. The
// event-log sink checks at build time that every id here is the one compiled there. Portable.
#pragma once

#include <cstdint>

namespace tessel {

inline constexpr wchar_t kEventSourceName[] = L"Tessel";

enum class EventType : std::uint8_t { Information, Warning, Error };

struct EventId {
  std::uint16_t number;  // what the event viewer shows as the event id
  EventType type;
  bool operator==(const EventId&) const = default;
};

// The message-table id: the severity in the top two bits, then the number.
constexpr std::uint32_t MessageId(EventId id) {
  const std::uint32_t severity = id.type == EventType::Error ? 3U : id.type == EventType::Warning ? 2U : 1U;
  return (severity << 30) | id.number;
}

// %1 the version, %2 the mode's menu text, %3 where the mode came from.
inline constexpr EventId kEventStarted{1, EventType::Information};
// %1 the version.
inline constexpr EventId kEventEnded{2, EventType::Information};
// %1 the connection's failure line.
inline constexpr EventId kEventWmiConnectionFailed{100, EventType::Error};
// %1 the firmware command (hexadecimal), %2 the result.
inline constexpr EventId kEventFirmwareWriteFailed{101, EventType::Error};
// %1 the result.
inline constexpr EventId kEventSmbiosReadFailed{102, EventType::Error};
// %1 the hot key (2 to 6), %2 the result. Once per press: a held key's repeats are not reported again.
inline constexpr EventId kEventHotKeyWriteFailed{103, EventType::Error};
// %1 the result. A user's choice, or the repair of an invalid file, that could not be saved.
inline constexpr EventId kEventModeFileWriteFailed{300, EventType::Warning};
// %1 iexplore.exe's error, %2 the default handler's error.
inline constexpr EventId kEventSupportPageFailed{301, EventType::Error};
// %1 the policy value's name, %2 what it set, or why it was ignored.
inline constexpr EventId kEventPolicyApplied{200, EventType::Information};
inline constexpr EventId kEventPolicyIgnored{201, EventType::Warning};

}  // namespace tessel
