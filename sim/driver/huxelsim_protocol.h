/* What the simulated filter driver and its users agree on: the product devices' control codes and
 * sizes, and the control device through which tests steer the driver from any process.
 * Plain C with fixed-size fields: the driver (C, kernel) and the client (C++) both include it. */
#pragma once

#include <stdint.h>

/* The keyboard filter's control devices, as user mode opens them, and the driver's own. */
#define HXS_ELAN_PATH L"\\\\.\\ForTavroTouchPadAndKeyboard_Elan"
#define HXS_PLAIN_PATH L"\\\\.\\ForTavroTouchPadAndKeyboard"
#define HXS_CONTROL_PATH L"\\\\.\\HuxelSimControl"

/* Device type 0x22, METHOD_BUFFERED, FILE_ANY_ACCESS, as the real filter defines them. */
#define HXS_IOCTL_GET_STATUS 0x222A80u
#define HXS_IOCTL_SET_DEVICE_MASK 0x222A84u
#define HXS_IOCTL_READ_BATCH 0x222B00u
#define HXS_IOCTL_GET_FEATURE 0x222B08u
#define HXS_IOCTL_MODE_SPECIAL 0x222C08u
#define HXS_IOCTL_MODE_RELEASE 0x222C10u
#define HXS_IOCTL_MODE_STANDARD 0x222C14u

#define HXS_STATUS_SIZE 2u
#define HXS_DEVICE_MASK_SIZE 13u
#define HXS_BATCH_SIZE 1284u
#define HXS_FEATURE_SIZE 18u
#define HXS_FEATURE_BATTERY_OFFSET 9u
#define HXS_MODE_SIZE 2u

#define HXS_STATUS_RECORDS_READY 0x0400u
#define HXS_STATUS_PLUG_OUT 0x042Cu
#define HXS_STATUS_PLUG_IN 0x042Du

/* Record layout inside a batch, for the helpers that build one. */
#define HXS_RECORD_SIZE 40u
#define HXS_RECORDS_PER_BATCH 32u
#define HXS_RECORD_HEADER_SIZE 6u
#define HXS_REPORT_KIND_CONSUMER 1u
#define HXS_REPORT_KIND_KEYBOARD 6u

/* Control device codes: a device type of our own (0x8001), METHOD_BUFFERED, FILE_ANY_ACCESS. */
#define HXS_CONTROL_CODE(function) ((0x8001u << 16) | ((function) << 2))
#define HXS_CTL_QUEUE_STATUS HXS_CONTROL_CODE(0x900u) /* in: uint16_t status word */
#define HXS_CTL_QUEUE_BATCH HXS_CONTROL_CODE(0x901u)  /* in: 1284 bytes, queued as given */
#define HXS_CTL_SET_PRESENT HXS_CONTROL_CODE(0x902u)  /* in: uint8_t, bit per device kind */
#define HXS_CTL_FAIL_NEXT HXS_CONTROL_CODE(0x903u)    /* in: uint32_t count */
#define HXS_CTL_VANISH HXS_CONTROL_CODE(0x904u)       /* in: uint8_t device kind */
#define HXS_CTL_RETURN HXS_CONTROL_CODE(0x905u)       /* in: uint8_t device kind */
#define HXS_CTL_SET_BATTERY HXS_CONTROL_CODE(0x906u)  /* in: uint8_t */
#define HXS_CTL_READ_LOG HXS_CONTROL_CODE(0x907u)     /* out: HxsLogHeader, then entries */
#define HXS_CTL_CLEAR HXS_CONTROL_CODE(0x908u)        /* log, queues, failures, short reads, holds */
#define HXS_CTL_GET_COUNTERS HXS_CONTROL_CODE(0x909u) /* out: HxsCounters */
/* in: uint8_t, 1 on. READ_BATCH then returns only the bytes it fills: the count and its records
 * (count clamped to 0..32), and no byte when no batch waits. */
#define HXS_CTL_SHORT_READS HXS_CONTROL_CODE(0x90Au)
/* in: uint8_t. 1: a cancelled GET_STATUS is held instead of completed, as by a driver that does not
 * honour CancelIoEx; the close (cleanup) of its handle still completes it (cancelled), as a real
 * driver's cleanup must. 0: every held one is completed (cancelled) and holding stops. */
#define HXS_CTL_HOLD_CANCEL HXS_CONTROL_CODE(0x90Bu)

/* in: uint8_t, 1 on. A driver whose reads fail: every GET_STATUS (the waiting ones too) is answered at
 * once with STATUS_RECORDS_READY and every READ_BATCH fails with HXS_FAIL_NEXT_STATUS. */
#define HXS_CTL_FAILING_READS HXS_CONTROL_CODE(0x90Cu)

/* in: uint8_t, 1 on. A driver that answers with words nobody knows: every GET_STATUS (the waiting ones
 * too) is answered at once with HXS_STATUS_UNKNOWN_WORD. */
#define HXS_CTL_UNKNOWN_WORDS HXS_CONTROL_CODE(0x90Du)
#define HXS_STATUS_UNKNOWN_WORD 0x0401u

/* Device kinds, as log entries, presence bits and vanish/return name them. */
#define HXS_DEVICE_ELAN 0u
#define HXS_DEVICE_PLAIN 1u
#define HXS_DEVICE_COUNT 2u
#define HXS_PRESENT_BIT(kind) (1u << (kind))
/* At load only the plain device is present: the library then opens it after the Elan name fails,
 * which is the path a missing Elan touch pad takes on most machines. */
#define HXS_PRESENT_AT_LOAD HXS_PRESENT_BIT(HXS_DEVICE_PLAIN)

/* Failures the driver makes on purpose, so tests can tell them apart. */
#define HXS_FAIL_NEXT_STATUS 0xC0000001L /* STATUS_UNSUCCESSFUL: Win32 error 31 */
#define HXS_VANISHED_STATUS 0xC000000EL  /* STATUS_NO_SUCH_DEVICE: Win32 error 433 */

#define HXS_QUEUED_STATUS_CAPACITY 256u
#define HXS_QUEUED_BATCH_CAPACITY 64u
#define HXS_LOG_CAPACITY 512u
#define HXS_LOG_INPUT_BYTES 20u

enum HxsLogEvent {
  HXS_EVENT_OPEN = 1,
  HXS_EVENT_CLEANUP = 2,
  HXS_EVENT_CLOSE = 3,
  HXS_EVENT_REQUEST = 4,
};

/* One thing that happened on a product device. `handle` numbers the opens from 1, so every entry
 * of one handle carries the same number. A request's `status` is STATUS_PENDING (0x103) while it
 * waits; `ended` turns 1 when it is completed, with the final status. */
typedef struct HxsLogEntry {
  uint32_t sequence;
  uint8_t device;
  uint8_t event;
  uint8_t ended;
  uint8_t inputStored; /* bytes of `input` kept: the input length, at most HXS_LOG_INPUT_BYTES */
  uint32_t handle;
  uint32_t code;
  uint32_t inputLength;
  uint32_t outputLength;
  int32_t status;
  uint32_t information; /* bytes returned */
  uint8_t input[HXS_LOG_INPUT_BYTES];
} HxsLogEntry;

/* Entries follow oldest first. `total` counts every entry ever logged since the last clear, so
 * total - count were overwritten. */
typedef struct HxsLogHeader {
  uint32_t count;
  uint32_t total;
} HxsLogHeader;

#define HXS_LOG_BUFFER_SIZE (sizeof(HxsLogHeader) + HXS_LOG_CAPACITY * sizeof(HxsLogEntry))

typedef struct HxsCounters {
  uint32_t openHandles[HXS_DEVICE_COUNT];
  uint32_t opens[HXS_DEVICE_COUNT];
  uint32_t closes[HXS_DEVICE_COUNT];
  uint32_t pendingRequests;
  uint32_t queuedStatus;
  uint32_t queuedBatches;
  uint32_t failNext;
  uint32_t requests;
  uint8_t present; /* HXS_PRESENT_BIT per device with its link */
  uint8_t battery;
  uint8_t shortReads;      /* 1 while HXS_CTL_SHORT_READS is on */
  uint8_t heldCancels;     /* cancelled requests held back (HXS_CTL_HOLD_CANCEL) */
  uint8_t failingReads;    /* 1 while HXS_CTL_FAILING_READS is on */
  uint32_t statusRequests; /* GET_STATUS requests since the last clear */
  uint8_t unknownWords;    /* 1 while HXS_CTL_UNKNOWN_WORDS is on */
} HxsCounters;
