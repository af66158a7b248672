/* HuxelSim: the stand-in for the notebook's keyboard filter driver, a test fixture loaded by Wine
 * as a kernel service.
 *
 * It serves the two product control devices (Elan and plain) with the requests the capture library
 * sends, and a control device through which tests, from any process, queue status words and
 * batches, make devices come and go, make requests fail and read back what the devices received.
 *
 * All shared state sits behind one spin lock; requests are completed only after it is released.
 * The only request that waits is GET_STATUS: it sits in one list until a status word is queued,
 * its handle closes, its device vanishes or it is cancelled. Tests can make batch reads return only
 * the bytes they fill, and hold a cancelled request back until they let it go or its handle closes (a
 * driver that does not honour cancels). */
#include <wdm.h>

#include "huxelsim_protocol.h"

/* Must differ from the product kinds, which index g_product. EndWaiting also takes it to mean
   every kind. */
#define KIND_CONTROL 2u
#define BATTERY_AT_LOAD 0x64u

typedef struct DeviceExtension {
  ULONG kind; /* HXS_DEVICE_ELAN, HXS_DEVICE_PLAIN or KIND_CONTROL */
} DeviceExtension;

typedef struct ProductDevice {
  PDEVICE_OBJECT device;
  UNICODE_STRING name;
  UNICODE_STRING link;
  /* 1 while the symbolic link is up. Changed with interlocked operations and not under g_lock,
     because creating or deleting a link is not allowed at the raised IRQL of a spin lock. */
  LONG linked;
  /* Raised when the device vanishes; a handle opened before that only gets failures. */
  ULONG generation;
} ProductDevice;

/* Indexed by device kind, so the order of the entries must match the HXS_DEVICE_ values. */
static ProductDevice g_product[HXS_DEVICE_COUNT] = {
    {NULL, RTL_CONSTANT_STRING(L"\\Device\\HuxelSimElan"),
     RTL_CONSTANT_STRING(L"\\DosDevices\\ForTavroTouchPadAndKeyboard_Elan"), 0, 0},
    {NULL, RTL_CONSTANT_STRING(L"\\Device\\HuxelSimPlain"),
     RTL_CONSTANT_STRING(L"\\DosDevices\\ForTavroTouchPadAndKeyboard"), 0, 0},
};
static PDEVICE_OBJECT g_control;
static UNICODE_STRING g_controlName = RTL_CONSTANT_STRING(L"\\Device\\HuxelSimControl");
static UNICODE_STRING g_controlLink = RTL_CONSTANT_STRING(L"\\DosDevices\\HuxelSimControl");

/* Everything below is guarded by g_lock. */
static KSPIN_LOCK g_lock;
/* A request in this list has its cancel routine set, or that routine is already running and about
   to take it out. */
static LIST_ENTRY g_pending; /* GET_STATUS requests waiting for a word */
static ULONG g_pendingCount;
static USHORT g_status[HXS_QUEUED_STATUS_CAPACITY];
/* Ring buffer: the oldest word is at g_statusHead and the next free slot is head plus count,
   modulo the capacity. With 4 slots, head 3 and count 2, the next word goes to slot 1. The batch
   ring below works the same way. */
static ULONG g_statusHead, g_statusCount;
static UCHAR g_batch[HXS_QUEUED_BATCH_CAPACITY][HXS_BATCH_SIZE];
static ULONG g_batchHead, g_batchCount;
/* Indexed by sequence modulo the capacity, so a new entry overwrites the oldest one once the log
   is full. */
static HxsLogEntry g_log[HXS_LOG_CAPACITY];
static ULONG g_nextSequence = 1; /* never reset, so a cleared log cannot confuse a late completion */
static ULONG g_logTotal;
/* Starts at 1, so handle 0 in the log means a request that came without a file object. */
static ULONG g_nextHandle = 1;
/* How many of the coming product requests are still to fail. */
static ULONG g_failNext;
static UCHAR g_battery = BATTERY_AT_LOAD;
/* g_openHandles follows the handles open now and survives a clear; g_opens and g_closes count
   events since the last clear. */
static ULONG g_openHandles[HXS_DEVICE_COUNT], g_opens[HXS_DEVICE_COUNT], g_closes[HXS_DEVICE_COUNT];
static ULONG g_requests;
static BOOLEAN g_shortReads;
static BOOLEAN g_failingReads;
static BOOLEAN g_unknownWords;
/* Counts only the GET_STATUS requests that reached WaitForStatus, while g_requests counts every
   product request, failed ones included. */
static ULONG g_statusRequests;
static BOOLEAN g_holdCancel;
static LIST_ENTRY g_held; /* cancelled GET_STATUS requests held back */
static ULONG g_heldCount;

/* A product request carries its log sequence and device kind while it waits. */
#define IRP_SEQUENCE(irp) ((irp)->Tail.Overlay.DriverContext[0])
/* Set by ProductControl before the request can wait, since EndWaiting picks the requests of a
   vanished device by it. */
#define IRP_KIND(irp) ((irp)->Tail.Overlay.DriverContext[1])

/* Caller holds g_lock. Returns the sequence under which LogEnd later finds the entry. Opens,
   cleanups and closes are logged as already ended with success; a request stays STATUS_PENDING
   until it is completed. */
static ULONG LogAppendLocked(ULONG kind, UCHAR event, ULONG handle, ULONG code, ULONG inLength, ULONG outLength,
                             const UCHAR* input) {
  ULONG sequence = g_nextSequence++;
  HxsLogEntry* entry = &g_log[sequence % HXS_LOG_CAPACITY];
  /* The entry keeps the full input length but only the first HXS_LOG_INPUT_BYTES bytes, and
     inputStored says how many of them are there. */
  ULONG stored = inLength < HXS_LOG_INPUT_BYTES ? inLength : HXS_LOG_INPUT_BYTES;
  RtlZeroMemory(entry, sizeof(*entry));
  entry->sequence = sequence;
  entry->device = (UCHAR)kind;
  entry->event = event;
  entry->ended = event != HXS_EVENT_REQUEST;
  entry->handle = handle;
  entry->code = code;
  entry->inputLength = inLength;
  entry->outputLength = outLength;
  entry->status = STATUS_PENDING;
  if (input != NULL) {
    entry->inputStored = (UCHAR)stored;
    RtlCopyMemory(entry->input, input, stored);
  }
  if (event != HXS_EVENT_REQUEST) entry->status = STATUS_SUCCESS;
  g_logTotal++;
  return sequence;
}

/* Takes g_lock itself, so it must be called without it. */
static void LogEnd(ULONG sequence, NTSTATUS status, ULONG_PTR information) {
  KIRQL irql;
  HxsLogEntry* entry = &g_log[sequence % HXS_LOG_CAPACITY];
  KeAcquireSpinLock(&g_lock, &irql);
  /* The slot may have changed hands while the request waited. With a capacity of 8, request 5
     shares slot 5 with request 13; if 13 has been logged by the time 5 ends, the sequences differ
     and the entry of 13 is left alone. A cleared slot holds sequence 0 and is skipped too. */
  if (sequence != 0 && entry->sequence == sequence) {
    entry->ended = 1;
    entry->status = status;
    entry->information = (uint32_t)information;
  }
  KeReleaseSpinLock(&g_lock, irql);
}

/* Every product request ends here, so the log always says how it ended. */
static NTSTATUS CompleteProduct(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  /* The log is written first, because the IRP may be gone as soon as IoCompleteRequest has been
     called. */
  LogEnd((ULONG)(ULONG_PTR)IRP_SEQUENCE(irp), status, information);
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

/* For control requests, opens and closes: they carry no log sequence, so nothing is looked up in
   the log. */
static NTSTATUS CompletePlain(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

/* Called by the I/O manager with the cancel spin lock held and the routine pointer already
   cleared. That cleared pointer makes ClaimLocked refuse the request, so between the two locks
   nobody else removes it from g_pending and the removal here is the only one. */
static VOID NTAPI CancelStatus(PDEVICE_OBJECT device, PIRP irp) {
  KIRQL irql;
  BOOLEAN held;
  UNREFERENCED_PARAMETER(device);
  IoReleaseCancelSpinLock(irp->CancelIrql);
  KeAcquireSpinLock(&g_lock, &irql);
  RemoveEntryList(&irp->Tail.Overlay.ListEntry);
  g_pendingCount--;
  /* Read under the lock, together with the move to g_held, so ReleaseHeld either finds the request
     in that list or has switched holding off before this point. */
  held = g_holdCancel;
  if (held) {
    InsertTailList(&g_held, &irp->Tail.Overlay.ListEntry);
    g_heldCount++;
  }
  KeReleaseSpinLock(&g_lock, irql);
  if (!held) CompleteProduct(irp, STATUS_CANCELLED, 0);
}

/* Stops holding cancels and completes every request held back. */
static void ReleaseHeld(void) {
  LIST_ENTRY ended;
  KIRQL irql;
  /* The requests move to a local list under the lock and are completed after it, because
     CompleteProduct takes g_lock again through LogEnd and a spin lock cannot be taken twice.
     EndHeldOf and EndWaiting follow the same pattern. */
  InitializeListHead(&ended);
  KeAcquireSpinLock(&g_lock, &irql);
  g_holdCancel = FALSE;
  while (!IsListEmpty(&g_held)) InsertTailList(&ended, RemoveHeadList(&g_held));
  g_heldCount = 0;
  KeReleaseSpinLock(&g_lock, irql);
  while (!IsListEmpty(&ended)) {
    PIRP irp = CONTAINING_RECORD(RemoveHeadList(&ended), IRP, Tail.Overlay.ListEntry);
    CompleteProduct(irp, STATUS_CANCELLED, 0);
  }
}

/* Takes a waiting request out of the list unless its cancel routine already owns it. */
static BOOLEAN ClaimLocked(PIRP irp) {
  /* Swapping the routine for NULL is atomic, so exactly one side wins. A NULL result means
     cancelling has begun, and the request must stay in the list for CancelStatus to remove. */
  if (IoSetCancelRoutine(irp, NULL) == NULL) return FALSE;
  RemoveEntryList(&irp->Tail.Overlay.ListEntry);
  g_pendingCount--;
  return TRUE;
}

/* Caller holds g_lock. Requests are appended at the tail, so the walk starts with the oldest and
   passes over those being cancelled. After a successful claim the caller owns the request and must
   complete it. */
static PIRP ClaimFirstLocked(void) {
  PLIST_ENTRY link;
  for (link = g_pending.Flink; link != &g_pending; link = link->Flink) {
    PIRP irp = CONTAINING_RECORD(link, IRP, Tail.Overlay.ListEntry);
    if (ClaimLocked(irp)) return irp;
  }
  return NULL;
}

/* Completes, as cancelled, the held requests of one file object: its cleanup ends them even when
 * cancels are not honoured. */
static void EndHeldOf(PFILE_OBJECT file) {
  LIST_ENTRY ended;
  PLIST_ENTRY link;
  KIRQL irql;
  InitializeListHead(&ended);
  KeAcquireSpinLock(&g_lock, &irql);
  for (link = g_held.Flink; link != &g_held;) {
    PIRP irp = CONTAINING_RECORD(link, IRP, Tail.Overlay.ListEntry);
    /* Step on before the entry is moved, since moving it rewrites its Flink to point into the
       other list. */
    link = link->Flink;
    if (IoGetCurrentIrpStackLocation(irp)->FileObject != file) continue;
    RemoveEntryList(&irp->Tail.Overlay.ListEntry);
    g_heldCount--;
    InsertTailList(&ended, &irp->Tail.Overlay.ListEntry);
  }
  KeReleaseSpinLock(&g_lock, irql);
  while (!IsListEmpty(&ended)) {
    PIRP irp = CONTAINING_RECORD(RemoveHeadList(&ended), IRP, Tail.Overlay.ListEntry);
    CompleteProduct(irp, STATUS_CANCELLED, 0);
  }
}

/* Ends the waiting requests of one file object (or, with NULL, of one device kind, or of all when
 * kind is KIND_CONTROL) with `status`. */
static void EndWaiting(PFILE_OBJECT file, ULONG kind, NTSTATUS status) {
  LIST_ENTRY ended;
  PLIST_ENTRY link;
  KIRQL irql;
  InitializeListHead(&ended);
  KeAcquireSpinLock(&g_lock, &irql);
  for (link = g_pending.Flink; link != &g_pending;) {
    PIRP irp = CONTAINING_RECORD(link, IRP, Tail.Overlay.ListEntry);
    /* With a file object given, the kind is ignored. */
    BOOLEAN match = file != NULL ? IoGetCurrentIrpStackLocation(irp)->FileObject == file
                                 : (kind == KIND_CONTROL || (ULONG)(ULONG_PTR)IRP_KIND(irp) == kind);
    link = link->Flink;
    /* A request whose cancel has begun is left out; CancelStatus completes it or holds it. */
    if (match && ClaimLocked(irp)) InsertTailList(&ended, &irp->Tail.Overlay.ListEntry);
  }
  KeReleaseSpinLock(&g_lock, irql);
  while (!IsListEmpty(&ended)) {
    PIRP irp = CONTAINING_RECORD(RemoveHeadList(&ended), IRP, Tail.Overlay.ListEntry);
    CompleteProduct(irp, status, 0);
  }
}

/* Low byte first: 0x0102 is stored as 02 01. Callers have made sure of an output of
   HXS_STATUS_SIZE bytes, through CheckShape. */
static void WriteWord(PIRP irp, USHORT word) {
  UCHAR* out = (UCHAR*)irp->AssociatedIrp.SystemBuffer;
  out[0] = (UCHAR)(word & 0xFF);
  out[1] = (UCHAR)(word >> 8);
}

/* Hands the word to the oldest waiting GET_STATUS, or keeps it for the next one. */
static NTSTATUS QueueStatus(USHORT word) {
  KIRQL irql;
  PIRP irp;
  KeAcquireSpinLock(&g_lock, &irql);
  /* Looking for a waiting request and queueing the word happen under one lock. Otherwise a request
     could start to wait in between and sleep on although a word is there. */
  irp = ClaimFirstLocked();
  if (irp == NULL) {
    /* A full queue refuses the new word and keeps the older ones. */
    if (g_statusCount == HXS_QUEUED_STATUS_CAPACITY) {
      KeReleaseSpinLock(&g_lock, irql);
      return STATUS_INSUFFICIENT_RESOURCES;
    }
    g_status[(g_statusHead + g_statusCount++) % HXS_QUEUED_STATUS_CAPACITY] = word;
  }
  KeReleaseSpinLock(&g_lock, irql);
  if (irp != NULL) {
    /* The claim made this request ours, so its buffer can be filled without the lock. */
    WriteWord(irp, word);
    CompleteProduct(irp, STATUS_SUCCESS, HXS_STATUS_SIZE);
  }
  return STATUS_SUCCESS;
}

static NTSTATUS QueueBatch(const UCHAR* batch) {
  KIRQL irql;
  KeAcquireSpinLock(&g_lock, &irql);
  /* Both queues are checked before anything is stored, because each batch is announced by a status
     word of its own. */
  if (g_batchCount == HXS_QUEUED_BATCH_CAPACITY || g_statusCount == HXS_QUEUED_STATUS_CAPACITY) {
    KeReleaseSpinLock(&g_lock, irql);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  RtlCopyMemory(g_batch[(g_batchHead + g_batchCount++) % HXS_QUEUED_BATCH_CAPACITY], batch, HXS_BATCH_SIZE);
  KeReleaseSpinLock(&g_lock, irql);
  /* The word goes out after the batch is in the ring, so a reader woken by it finds the batch. The
     lock had to be released first, as QueueStatus takes it. */
  return QueueStatus(HXS_STATUS_RECORDS_READY);
}

static NTSTATUS SetLinked(ULONG kind, BOOLEAN on) {
  ProductDevice* product = &g_product[kind];
  if (on) {
    NTSTATUS status;
    /* Only the caller that turns 0 into 1 creates the link. Asking for a state the device already
       has succeeds and does nothing. */
    if (InterlockedCompareExchange(&product->linked, 1, 0) != 0) return STATUS_SUCCESS;
    status = IoCreateSymbolicLink(&product->link, &product->name);
    /* Puts the flag back so that a later attempt can try again. */
    if (!NT_SUCCESS(status)) InterlockedExchange(&product->linked, 0);
    return status;
  }
  if (InterlockedCompareExchange(&product->linked, 0, 1) == 1) IoDeleteSymbolicLink(&product->link);
  return STATUS_SUCCESS;
}

/* The device is unplugged: it cannot be opened, and handles already open only get failures. */
static void Vanish(ULONG kind) {
  KIRQL irql;
  /* The order matters: first no new open can find the name, then the raised generation fails later
     requests on old handles, and last the requests already waiting are ended. */
  SetLinked(kind, FALSE);
  KeAcquireSpinLock(&g_lock, &irql);
  /* Bringing the link back does not lower this. A handle opened at generation 0 keeps failing
     after a vanish makes it 1, while a handle opened after the return records 1 and works. */
  g_product[kind].generation++;
  KeReleaseSpinLock(&g_lock, irql);
  EndWaiting(NULL, kind, HXS_VANISHED_STATUS);
}

/* The exact buffer lengths a request code must come with; a longer buffer is refused as well as a
   shorter one. */
typedef struct RequestShape {
  ULONG code;
  ULONG input;
  ULONG output;
} RequestShape;

/* clang-format off */
static const RequestShape kShapes[] = {
    /* code                      input                 output */
    {HXS_IOCTL_GET_STATUS,       0,                    HXS_STATUS_SIZE},
    {HXS_IOCTL_SET_DEVICE_MASK,  HXS_DEVICE_MASK_SIZE, 0},
    {HXS_IOCTL_READ_BATCH,       0,                    HXS_BATCH_SIZE},
    {HXS_IOCTL_GET_FEATURE,      HXS_FEATURE_SIZE,     HXS_FEATURE_SIZE},
    {HXS_IOCTL_MODE_SPECIAL,     0,                    HXS_MODE_SIZE},
    {HXS_IOCTL_MODE_RELEASE,     0,                    HXS_MODE_SIZE},
    {HXS_IOCTL_MODE_STANDARD,    0,                    HXS_MODE_SIZE},
};
/* clang-format on */

static NTSTATUS CheckShape(ULONG code, ULONG inLength, ULONG outLength) {
  ULONG i;
  for (i = 0; i < sizeof(kShapes) / sizeof(kShapes[0]); i++) {
    if (kShapes[i].code != code) continue;
    /* The input is judged before the output, so a request wrong in both reports
       STATUS_INVALID_PARAMETER, even when its output buffer is too small. */
    if (inLength != kShapes[i].input) return STATUS_INVALID_PARAMETER;
    if (outLength < kShapes[i].output) return STATUS_BUFFER_TOO_SMALL;
    if (outLength > kShapes[i].output) return STATUS_INVALID_PARAMETER;
    return STATUS_SUCCESS;
  }
  /* The code is not in the table at all. */
  return STATUS_INVALID_DEVICE_REQUEST;
}

/* Answers a GET_STATUS from the first source that applies: a test mode, then the queue, then by
   waiting. In a test mode each request is answered at once and queued words stay where they are. */
static NTSTATUS WaitForStatus(PIRP irp) {
  KIRQL irql;
  KeAcquireSpinLock(&g_lock, &irql);
  g_statusRequests++;
  if (g_failingReads || g_unknownWords) {
    /* Failing reads win when both modes are on: the reader is told of records, and its batch read
       then fails. */
    USHORT word = g_failingReads ? HXS_STATUS_RECORDS_READY : HXS_STATUS_UNKNOWN_WORD;
    KeReleaseSpinLock(&g_lock, irql);
    WriteWord(irp, word);
    return CompleteProduct(irp, STATUS_SUCCESS, HXS_STATUS_SIZE);
  }
  if (g_statusCount > 0) {
    USHORT word = g_status[g_statusHead];
    g_statusHead = (g_statusHead + 1) % HXS_QUEUED_STATUS_CAPACITY;
    g_statusCount--;
    KeReleaseSpinLock(&g_lock, irql);
    WriteWord(irp, word);
    return CompleteProduct(irp, STATUS_SUCCESS, HXS_STATUS_SIZE);
  }
  /* The routine is set before the Cancel flag is looked at. The other way round, a cancel arriving
     between the two steps would find no routine to call and the request would wait on. */
  IoSetCancelRoutine(irp, CancelStatus);
  /* Cancelled before the routine was set: end it here, unless the routine already claimed it (then
   * it must find the request in the list). */
  if (irp->Cancel && IoSetCancelRoutine(irp, NULL) != NULL) {
    KeReleaseSpinLock(&g_lock, irql);
    return CompleteProduct(irp, STATUS_CANCELLED, 0);
  }
  /* Marked before the request is in the list, because another thread may complete it as soon as
     the lock is released. From then on the IRP is not touched here, and the return value is a
     constant. */
  IoMarkIrpPending(irp);
  InsertTailList(&g_pending, &irp->Tail.Overlay.ListEntry);
  g_pendingCount++;
  KeReleaseSpinLock(&g_lock, irql);
  return STATUS_PENDING;
}

/* Logs the request, checks it and answers it. A planned failure comes first, then the vanished
   device, then the buffer lengths; only a request that passes all three reaches the switch. */
static NTSTATUS ProductControl(ULONG kind, PIRP irp, PIO_STACK_LOCATION stack) {
  ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  ULONG inLength = stack->Parameters.DeviceIoControl.InputBufferLength;
  ULONG outLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
  UCHAR* buffer = (UCHAR*)irp->AssociatedIrp.SystemBuffer;
  PFILE_OBJECT file = stack->FileObject;
  ULONG handle = file != NULL ? (ULONG)(ULONG_PTR)file->FsContext : 0;
  /* The generation stored at open time. Without a file object the current one is used, so such a
     request counts as up to date. */
  ULONG generation = file != NULL ? (ULONG)(ULONG_PTR)file->FsContext2 : g_product[kind].generation;
  NTSTATUS status;
  KIRQL irql;
  UCHAR battery;

  KeAcquireSpinLock(&g_lock, &irql);
  IRP_KIND(irp) = (PVOID)(ULONG_PTR)kind;
  IRP_SEQUENCE(irp) =
      (PVOID)(ULONG_PTR)LogAppendLocked(kind, HXS_EVENT_REQUEST, handle, code, inLength, outLength, buffer);
  g_requests++;
  /* Copied under the lock for the feature answer, which is written after the lock is released. */
  battery = g_battery;
  if (g_failNext > 0) {
    /* Used up by any product request, even one that would have failed for its shape or its stale
       handle. A count of 2 fails the next two requests, whatever their codes. */
    g_failNext--;
    status = HXS_FAIL_NEXT_STATUS;
  } else if (generation != g_product[kind].generation) {
    status = HXS_VANISHED_STATUS;
  } else {
    status = CheckShape(code, inLength, outLength);
  }
  KeReleaseSpinLock(&g_lock, irql);
  if (!NT_SUCCESS(status)) return CompleteProduct(irp, status, 0);

  switch (code) {
    case HXS_IOCTL_GET_STATUS:
      return WaitForStatus(irp);
    case HXS_IOCTL_READ_BATCH: {
      /* No batch waiting reads as a batch of count 0, or as no byte at all with short reads. */
      ULONG returned = HXS_BATCH_SIZE;
      KeAcquireSpinLock(&g_lock, &irql);
      /* Checked before the queue, so a batch survives the failed read and can be fetched once the
         mode is off. */
      if (g_failingReads) {
        KeReleaseSpinLock(&g_lock, irql);
        return CompleteProduct(irp, HXS_FAIL_NEXT_STATUS, 0);
      }
      if (g_batchCount > 0) {
        const UCHAR* batch = g_batch[g_batchHead];
        /* The first four bytes are the record count, low byte first: 03 00 00 00 is 3 and FF FF FF
           FF is -1. */
        LONG count =
            (LONG)((ULONG)batch[0] | ((ULONG)batch[1] << 8) | ((ULONG)batch[2] << 16) | ((ULONG)batch[3] << 24));
        if (count < 0) count = 0;
        /* The clamped count only sets how many bytes are returned; the batch is copied as the test
           queued it, odd count included. Short reads return 4 bytes for count 0 and 4 + 3 *
           HXS_RECORD_SIZE for count 3. */
        if (count > (LONG)HXS_RECORDS_PER_BATCH) count = HXS_RECORDS_PER_BATCH;
        if (g_shortReads) returned = 4u + (ULONG)count * HXS_RECORD_SIZE;
        RtlCopyMemory(buffer, batch, returned);
        g_batchHead = (g_batchHead + 1) % HXS_QUEUED_BATCH_CAPACITY;
        g_batchCount--;
      } else if (g_shortReads) {
        returned = 0;
      } else {
        RtlZeroMemory(buffer, HXS_BATCH_SIZE);
      }
      KeReleaseSpinLock(&g_lock, irql);
      return CompleteProduct(irp, STATUS_SUCCESS, returned);
    }
    case HXS_IOCTL_GET_FEATURE:
      /* Input and output share the buffer, so the caller gets its own feature bytes back with just
         this one replaced. */
      buffer[HXS_FEATURE_BATTERY_OFFSET] = battery;
      return CompleteProduct(irp, STATUS_SUCCESS, HXS_FEATURE_SIZE);
    case HXS_IOCTL_SET_DEVICE_MASK:
      return CompleteProduct(irp, STATUS_SUCCESS, 0);
    /* CheckShape has already turned away unknown codes. A code added to kShapes without a case of
       its own would end up here. */
    default: /* the three mode requests */
      RtlZeroMemory(buffer, HXS_MODE_SIZE);
      return CompleteProduct(irp, STATUS_SUCCESS, HXS_MODE_SIZE);
  }
}

/* Carries out the tests' commands. A break out of the switch means wrong lengths or values and
   ends in STATUS_INVALID_PARAMETER below; an unknown code gets STATUS_INVALID_DEVICE_REQUEST.
   These requests appear neither in the log nor in g_requests. */
static NTSTATUS ControlRequest(PIRP irp, PIO_STACK_LOCATION stack) {
  ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  ULONG inLength = stack->Parameters.DeviceIoControl.InputBufferLength;
  ULONG outLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
  UCHAR* buffer = (UCHAR*)irp->AssociatedIrp.SystemBuffer;
  KIRQL irql;
  ULONG kind;

  switch (code) {
    case HXS_CTL_QUEUE_STATUS:
      if (inLength != sizeof(uint16_t)) break;
      return CompletePlain(irp, QueueStatus((USHORT)(buffer[0] | (buffer[1] << 8))), 0);
    case HXS_CTL_QUEUE_BATCH:
      if (inLength != HXS_BATCH_SIZE) break;
      return CompletePlain(irp, QueueBatch(buffer), 0);
    case HXS_CTL_SET_PRESENT: {
      NTSTATUS status = STATUS_SUCCESS;
      if (inLength != 1) break;
      /* Bit by bit, a set bit links the device and a clear one unlinks it, up to the first
         failure. Unlike a vanish this only affects new opens: handles already open keep working
         and their requests keep waiting. */
      for (kind = 0; kind < HXS_DEVICE_COUNT && NT_SUCCESS(status); kind++)
        status = SetLinked(kind, (buffer[0] & HXS_PRESENT_BIT(kind)) != 0);
      return CompletePlain(irp, status, 0);
    }
    case HXS_CTL_FAIL_NEXT:
      if (inLength != sizeof(uint32_t)) break;
      KeAcquireSpinLock(&g_lock, &irql);
      /* Replaces the count and does not add to it; 0 calls off the failures still due. */
      RtlCopyMemory(&g_failNext, buffer, sizeof(uint32_t));
      KeReleaseSpinLock(&g_lock, irql);
      return CompletePlain(irp, STATUS_SUCCESS, 0);
    case HXS_CTL_VANISH:
    case HXS_CTL_RETURN:
      if (inLength != 1 || buffer[0] >= HXS_DEVICE_COUNT) break;
      if (code == HXS_CTL_VANISH) {
        Vanish(buffer[0]);
        return CompletePlain(irp, STATUS_SUCCESS, 0);
      }
      /* Only the link comes back; handles from before the vanish stay dead, as the generation is
         unchanged. */
      return CompletePlain(irp, SetLinked(buffer[0], TRUE), 0);
    case HXS_CTL_SET_BATTERY:
      if (inLength != 1) break;
      KeAcquireSpinLock(&g_lock, &irql);
      g_battery = buffer[0];
      KeReleaseSpinLock(&g_lock, irql);
      return CompletePlain(irp, STATUS_SUCCESS, 0);
    case HXS_CTL_READ_LOG: {
      HxsLogHeader header;
      ULONG room, first, i;
      if (outLength < sizeof(HxsLogHeader)) break;
      /* Whole entries only; room for just the header is allowed and returns the total with a count
         of 0. */
      room = (outLength - sizeof(HxsLogHeader)) / sizeof(HxsLogEntry);
      KeAcquireSpinLock(&g_lock, &irql);
      header.total = g_logTotal;
      /* The total goes on counting past the capacity, so a reader can tell from it that entries
         are left out. */
      header.count = g_logTotal < HXS_LOG_CAPACITY ? g_logTotal : HXS_LOG_CAPACITY;
      if (header.count > room) header.count = room;
      /* Picks the newest entries and returns them oldest first. With next sequence 11 and count 3
         these are 8, 9 and 10. After a clear the total limits the count, so entries from before it
         are not reached. */
      first = g_nextSequence - header.count;
      for (i = 0; i < header.count; i++)
        RtlCopyMemory(buffer + sizeof(header) + i * sizeof(HxsLogEntry), &g_log[(first + i) % HXS_LOG_CAPACITY],
                      sizeof(HxsLogEntry));
      KeReleaseSpinLock(&g_lock, irql);
      RtlCopyMemory(buffer, &header, sizeof(header));
      return CompletePlain(irp, STATUS_SUCCESS, sizeof(header) + header.count * sizeof(HxsLogEntry));
    }
    case HXS_CTL_SHORT_READS:
      if (inLength != 1) break;
      KeAcquireSpinLock(&g_lock, &irql);
      g_shortReads = buffer[0] != 0;
      KeReleaseSpinLock(&g_lock, irql);
      return CompletePlain(irp, STATUS_SUCCESS, 0);
    case HXS_CTL_FAILING_READS:
    case HXS_CTL_UNKNOWN_WORDS: {
      PIRP waiting;
      USHORT word = code == HXS_CTL_FAILING_READS ? HXS_STATUS_RECORDS_READY : HXS_STATUS_UNKNOWN_WORD;
      if (inLength != 1) break;
      /* The mode is switched on before the waiting requests are answered. From then on new ones
         are answered at once and no longer join the list, so the loop below runs dry. */
      KeAcquireSpinLock(&g_lock, &irql);
      if (code == HXS_CTL_FAILING_READS) {
        g_failingReads = buffer[0] != 0;
      } else {
        g_unknownWords = buffer[0] != 0;
      }
      KeReleaseSpinLock(&g_lock, irql);
      /* The status requests already waiting get their answer now, as later ones do at once. */
      while (buffer[0] != 0) {
        KeAcquireSpinLock(&g_lock, &irql);
        /* One request per round, because it must be completed with the lock released. */
        waiting = ClaimFirstLocked();
        KeReleaseSpinLock(&g_lock, irql);
        if (waiting == NULL) break;
        WriteWord(waiting, word);
        CompleteProduct(waiting, STATUS_SUCCESS, HXS_STATUS_SIZE);
      }
      return CompletePlain(irp, STATUS_SUCCESS, 0);
    }
    case HXS_CTL_HOLD_CANCEL:
      if (inLength != 1) break;
      if (buffer[0] == 0) {
        ReleaseHeld();
      } else {
        KeAcquireSpinLock(&g_lock, &irql);
        /* Affects cancels from now on; a request already completed as cancelled is not brought
           back. */
        g_holdCancel = TRUE;
        KeReleaseSpinLock(&g_lock, irql);
      }
      return CompletePlain(irp, STATUS_SUCCESS, 0);
    case HXS_CTL_CLEAR:
      /* Takes the lock itself, so it comes before the block below. It also switches holding off. */
      ReleaseHeld();
      /* Left as they are: waiting requests, open handles, links and generations, and the numbering
         of handles and log entries. A test that needs those reset has to close its handles and set
         the devices' presence itself. */
      KeAcquireSpinLock(&g_lock, &irql);
      g_shortReads = FALSE;
      g_failingReads = FALSE;
      g_unknownWords = FALSE;
      g_statusRequests = 0;
      RtlZeroMemory(g_log, sizeof(g_log));
      g_logTotal = 0;
      g_statusHead = g_statusCount = 0;
      g_batchHead = g_batchCount = 0;
      g_failNext = 0;
      g_requests = 0;
      g_battery = BATTERY_AT_LOAD;
      RtlZeroMemory(g_opens, sizeof(g_opens));
      RtlZeroMemory(g_closes, sizeof(g_closes));
      KeReleaseSpinLock(&g_lock, irql);
      return CompletePlain(irp, STATUS_SUCCESS, 0);
    case HXS_CTL_GET_COUNTERS: {
      HxsCounters counters;
      if (outLength < sizeof(counters)) break;
      /* The whole structure is copied out, so any padding must be zero as well. */
      RtlZeroMemory(&counters, sizeof(counters));
      /* One lock for all the guarded counters, so that they belong to the same moment. */
      KeAcquireSpinLock(&g_lock, &irql);
      for (kind = 0; kind < HXS_DEVICE_COUNT; kind++) {
        counters.openHandles[kind] = g_openHandles[kind];
        counters.opens[kind] = g_opens[kind];
        counters.closes[kind] = g_closes[kind];
        if (g_product[kind].linked) counters.present |= HXS_PRESENT_BIT(kind);
      }
      counters.pendingRequests = g_pendingCount;
      counters.queuedStatus = g_statusCount;
      counters.queuedBatches = g_batchCount;
      counters.failNext = g_failNext;
      counters.requests = g_requests;
      counters.battery = g_battery;
      counters.shortReads = g_shortReads ? 1 : 0;
      /* The field has one byte: 300 held requests are reported as 255. */
      counters.heldCancels = (uint8_t)(g_heldCount < 255 ? g_heldCount : 255);
      counters.failingReads = g_failingReads ? 1 : 0;
      counters.statusRequests = g_statusRequests;
      counters.unknownWords = g_unknownWords ? 1 : 0;
      KeReleaseSpinLock(&g_lock, irql);
      RtlCopyMemory(buffer, &counters, sizeof(counters));
      return CompletePlain(irp, STATUS_SUCCESS, sizeof(counters));
    }
    default:
      return CompletePlain(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  }
  return CompletePlain(irp, STATUS_INVALID_PARAMETER, 0);
}

/* Single entry point for all devices; the kind in the device extension decides the path. On the
   control device anything but a device control request succeeds without a trace, so its handles
   are not counted. */
static NTSTATUS NTAPI Dispatch(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  ULONG kind = ((DeviceExtension*)device->DeviceExtension)->kind;
  PFILE_OBJECT file = stack->FileObject;
  KIRQL irql;

  if (kind == KIND_CONTROL) {
    if (stack->MajorFunction == IRP_MJ_DEVICE_CONTROL) return ControlRequest(irp, stack);
    return CompletePlain(irp, STATUS_SUCCESS, 0);
  }

  switch (stack->MajorFunction) {
    case IRP_MJ_CREATE:
      KeAcquireSpinLock(&g_lock, &irql);
      /* The handle's number goes to FsContext and the device's generation to FsContext2;
         ProductControl reads both back on each request. */
      file->FsContext = (PVOID)(ULONG_PTR)g_nextHandle++;
      file->FsContext2 = (PVOID)(ULONG_PTR)g_product[kind].generation;
      LogAppendLocked(kind, HXS_EVENT_OPEN, (ULONG)(ULONG_PTR)file->FsContext, 0, 0, 0, NULL);
      g_opens[kind]++;
      g_openHandles[kind]++;
      KeReleaseSpinLock(&g_lock, irql);
      return CompletePlain(irp, STATUS_SUCCESS, 0);
    case IRP_MJ_CLEANUP:
    case IRP_MJ_CLOSE:
      /* Wine sends only IRP_MJ_CLOSE on the last CloseHandle and cancels nothing itself; Windows
       * sends IRP_MJ_CLEANUP first. Either way the handle's waiting requests end here, the ones
       * whose cancel was held too. */
      EndWaiting(file, 0, STATUS_CANCELLED);
      EndHeldOf(file);
      KeAcquireSpinLock(&g_lock, &irql);
      /* Only the close changes the handle counts. Where a cleanup comes first, it is logged but
         must not count the same handle twice. */
      if (stack->MajorFunction == IRP_MJ_CLOSE) {
        LogAppendLocked(kind, HXS_EVENT_CLOSE, (ULONG)(ULONG_PTR)file->FsContext, 0, 0, 0, NULL);
        g_closes[kind]++;
        g_openHandles[kind]--;
      } else {
        LogAppendLocked(kind, HXS_EVENT_CLEANUP, (ULONG)(ULONG_PTR)file->FsContext, 0, 0, 0, NULL);
      }
      KeReleaseSpinLock(&g_lock, irql);
      return CompletePlain(irp, STATUS_SUCCESS, 0);
    case IRP_MJ_DEVICE_CONTROL:
      return ProductControl(kind, irp, stack);
    default:
      return CompletePlain(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  }
}

/* Also called by DriverEntry after a failed start, so devices may be missing. Requests are ended
   before the devices go: held ones as cancelled, the waiting ones as vanished. */
static VOID NTAPI Unload(PDRIVER_OBJECT driver) {
  ULONG kind;
  UNREFERENCED_PARAMETER(driver);
  /* A reader still waiting sees its status request fail, as when the real driver is stopped. */
  ReleaseHeld();
  EndWaiting(NULL, KIND_CONTROL, HXS_VANISHED_STATUS);
  for (kind = 0; kind < HXS_DEVICE_COUNT; kind++) {
    /* Does nothing for a device whose link is already down. */
    SetLinked(kind, FALSE);
    if (g_product[kind].device != NULL) IoDeleteDevice(g_product[kind].device);
  }
  IoDeleteSymbolicLink(&g_controlLink);
  if (g_control != NULL) IoDeleteDevice(g_control);
}

/* Dispatch relies on the kind in the extension, so it is written before DO_DEVICE_INITIALIZING is
   cleared. On failure there is no device to set up and the status goes back to the caller. */
static NTSTATUS CreateDevice(PDRIVER_OBJECT driver, PUNICODE_STRING name, ULONG kind, PDEVICE_OBJECT* device) {
  NTSTATUS status = IoCreateDevice(driver, sizeof(DeviceExtension), name, FILE_DEVICE_UNKNOWN, 0, FALSE, device);
  if (!NT_SUCCESS(status)) return status;
  ((DeviceExtension*)(*device)->DeviceExtension)->kind = kind;
  (*device)->Flags |= DO_BUFFERED_IO;
  (*device)->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  NTSTATUS status;
  ULONG kind;
  UNREFERENCED_PARAMETER(registryPath);

  /* The lock and both lists must be ready before the first link makes a device reachable, and
     before Unload runs on a failed start. */
  KeInitializeSpinLock(&g_lock);
  InitializeListHead(&g_pending);
  InitializeListHead(&g_held);
  driver->MajorFunction[IRP_MJ_CREATE] = Dispatch;
  driver->MajorFunction[IRP_MJ_CLEANUP] = Dispatch;
  driver->MajorFunction[IRP_MJ_CLOSE] = Dispatch;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = Dispatch;
  driver->DriverUnload = Unload;

  for (kind = 0; kind < HXS_DEVICE_COUNT; kind++) {
    status = CreateDevice(driver, &g_product[kind].name, kind, &g_product[kind].device);
    /* A device absent at load is still created, just without its link, so a test can make it
       appear later. */
    if (NT_SUCCESS(status) && (HXS_PRESENT_AT_LOAD & HXS_PRESENT_BIT(kind))) status = SetLinked(kind, TRUE);
    if (!NT_SUCCESS(status)) break;
  }
  if (NT_SUCCESS(status)) status = CreateDevice(driver, &g_controlName, KIND_CONTROL, &g_control);
  if (NT_SUCCESS(status)) status = IoCreateSymbolicLink(&g_controlLink, &g_controlName);
  if (!NT_SUCCESS(status)) {
    /* The system does not call DriverUnload when DriverEntry fails, so the devices and links made
       so far are removed here. */
    Unload(driver);
    return status;
  }
  return STATUS_SUCCESS;
}
