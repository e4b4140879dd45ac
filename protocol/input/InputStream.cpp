/*
 * Queues input events from callers and sends them to the host on one thread, InputSend. A queueing
 * call builds an entry and puts it on the queue, or merges its values into one still waiting; the
 * sender takes entries in order, fills in the latest merged values, paces some kinds, and sends
 * over the control stream or, below generation 5, over a TCP socket. Merged values are shared by
 * both sides under one lock. The order is init, start, stop, cleanup, and the stop first shuts new
 * calls out, then lets the sender drain the queue.
 */
#include "InputStream.h"

#include "connection/Connection.h"
#include "control/ControlStream.h"
#include "CoreLog.h"
#include "InputEncryption.h"
#include "InputEntryPool.h"
#include "InputPackets.h"
#include "PlatformSockets.h"
#include "PlatformThreads.h"
#include "SocketErrors.h"
#include "StreamCore.h"
#include "Utf8TextPieces.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

namespace {

constexpr uint8_t PACKET_RELIABLE = 1;
constexpr uint8_t PACKET_UNRELIABLE = 0;

constexpr uint8_t CHANNEL_START = 0;
constexpr uint8_t CHANNEL_KEYBOARD = 2;
constexpr uint8_t CHANNEL_MOUSE = 3;
constexpr uint8_t CHANNEL_PEN = 4;
constexpr uint8_t CHANNEL_TOUCH = 5;
constexpr uint8_t CHANNEL_CONTROLLER_BASE = 0x10;
constexpr uint8_t CHANNEL_MOTION_BASE = 0x20;

constexpr int CONTROLLER_SLOTS = 16;
constexpr int MOTION_TYPES = 3; // MOTION_TYPE_ACCEL and MOTION_TYPE_GYRO; 0 is accepted too
// One full wheel step. It converts whole notches to high-resolution amounts and is the threshold
// at which accumulated scrolling is sent.
constexpr int16_t SCROLL_NOTCH = 120;
constexpr int TCP_CONNECT_TIMEOUT_SEC = 10;

// Mouse packets, and pen hover / move packets, leave at most once per this interval.
constexpr uint64_t MOTION_PACING_US = 1000;
// Text to non-extended hosts: poll interval while the control stream is busy, then a settling pause.
constexpr int TEXT_BUSY_POLL_MS = 10;
constexpr int TEXT_SETTLE_MS = 50;
constexpr size_t TEXT_PIECE_EXTENDED = 32;
constexpr size_t TEXT_PIECE_ONE_CHARACTER = 1;

// How long the stop lets the sender work through what is still queued before it gives the rest up, and
// how often it looks whether the sender is done.
constexpr uint64_t STOP_DRAIN_LIMIT_MS = 2000;
constexpr int STOP_DRAIN_POLL_MS = 5;

// Room for the biggest message that leaves the sending thread: a text piece, encrypted and framed.
constexpr size_t SEND_BUFFER_ROOM = 128;
// 8 + 32 = 40 bytes, which also covers the longest packet other than text, 36 bytes.
constexpr size_t LONGEST_SENT_PACKET = INPUT_PACKET_HEADER_LENGTH + TEXT_PIECE_EXTENDED;

// The latest sample of one controller and motion type. `queued` is true from the call that asks
// for an entry until the sender reads the sample, and in that time new samples only overwrite the
// old one.
struct MotionSlot {
    float x;
    float y;
    float z;
    bool queued;
};

// Everything the queueing calls merge while a packet waits. Guarded by InputStreamState::lock.
struct CoalescingState {
    // Sums of the deltas not sent yet. They are wider than the 16-bit packet fields, so a burst
    // may exceed one packet; takeAxis() then splits it.
    int32_t moveX;
    int32_t moveY;
    // True while an entry is responsible for the sums. It is cleared under the lock only when both
    // sums are 0 or when the entry could not be queued.
    bool movePending;
    // Unlike relative moves, positions replace each other, so only the last one before sending
    // reaches the host.
    int16_t positionX;
    int16_t positionY;
    int16_t referenceWidth;
    int16_t referenceHeight;
    bool positionPending;
    // What is left after whole notches were taken out, so between calls it lies within -119 and
    // 119.
    int32_t scrollAccumulator;
    // The buttons of the previous pen call, used to detect a change that must be delivered
    // reliably.
    uint8_t previousPenButtons;
    MotionSlot motion[CONTROLLER_SLOTS][MOTION_TYPES];
    // The state entry of each controller that is still waiting in the queue (never for generation 3).
    InputEntry* controllerState[CONTROLLER_SLOTS];
};

struct InputStreamState {
    // This and the three flags below are set by the init and only read afterwards, so they need no
    // lock.
    InputHostClass host;
    bool plainOnControlStream; // 7.1.431 and newer
    bool notchAccumulation;    // 7.1.409 and newer, not extended
    bool sendStartPacket;      // 7.1.0 and newer

    BLOCKING_QUEUE queue;
    InputEntryPool pool;
    // Guards `merge` and also the packet bytes of the entries that merge.controllerState points
    // to, since calls rewrite those in place.
    PLT_MUTEX lock;
    CoalescingState merge;

    // Used by InputSend only.
    InputCipher cipher;
    // Taken after a send finishes, so the pacing interval counts from the end of one packet to the
    // start of the next. Relative and absolute mouse packets share this value.
    uint64_t lastMousePacketUs;
    uint64_t lastPenPacketUs;
    uint8_t sendBuffer[SEND_BUFFER_ROOM];
    uint8_t pieceBuffer[LONGEST_SENT_PACKET];

    PLT_THREAD sendThread;
    // Open only for hosts below generation 5; the others get their input over the control stream.
    int tcpSocket = PLT_INVALID_SOCKET;
    // Set by InputSend as it ends; set by the stop once it gives up waiting for the drain.
    std::atomic<bool> senderDone{false};
    std::atomic<bool> drainAbandoned{false};

    // The queueing calls run only while `running`; the stop waits for those in flight before it takes
    // the queue down.
    std::atomic<bool> running{false};
    std::atomic<int> callsInFlight{0};
};

InputStreamState inputStream;

// Marks one queueing call in flight for its whole length.
class QueueingCall {
  public:
    QueueingCall() {
        // Counting first and reading `running` second is essential. The stop does the reverse,
        // clearing `running` and then reading the count, so either this call sees false or the
        // stop sees the call and waits for it. With the two lines swapped, a call could pass the
        // check unseen while the queue is taken down.
        inputStream.callsInFlight.fetch_add(1);
        m_running = inputStream.running.load();
    }
    ~QueueingCall() { inputStream.callsInFlight.fetch_sub(1); }
    QueueingCall(const QueueingCall&) = delete;
    QueueingCall& operator=(const QueueingCall&) = delete;

    // The answer from construction time. A call that began while the stream ran may finish even if
    // the stop has begun, because the stop waits for it.
    bool running() const { return m_running; }

  private:
    bool m_running;
};

// The guard of every queueing call: body() runs, counted in flight, only while the stream runs;
// otherwise the call fails with SC_ERR_NOT_RUNNING.
template <typename Body> int whileRunning(Body body) {
    // Lives until body() has returned, so all the work on the queue, pool and merge state is
    // covered by the count.
    QueueingCall call;
    if (!call.running()) {
        return SC_ERR_NOT_RUNNING;
    }
    return body();
}

bool hostHasFeature(uint32_t feature) {
    return (connectionState.hostFeatureFlags & feature) != 0;
}

bool isHoverOrMove(uint8_t eventType) {
    // Callers send these events unreliably, with an exception for pen button changes; the other
    // event types go out reliably.
    return eventType == 0 || eventType == TOUCH_EVENT_MOVE;
}

InputEntry* takeEntry(InputEntryKind kind, uint8_t channel, uint8_t packetFlags,
                      size_t room = INPUT_PACKET_STANDARD_ROOM) {
    InputEntry* entry = takeInputEntry(&inputStream.pool, room);
    // A recycled entry still has its old values in the fields not set here, so kinds that use
    // controller, motionType or the pen fields must set them before the entry is offered.
    if (entry != nullptr) {
        entry->kind = kind;
        entry->channel = channel;
        entry->packetFlags = packetFlags;
    }
    return entry;
}

// Queues the entry, or runs refused() (while the entry is still valid), recycles the entry and returns
// the queue's refusal.
template <typename Refused> int offerEntry(InputEntry* entry, Refused refused) {
    int result = offerQueue(&inputStream.queue, entry, &entry->link);
    if (result == QUEUE_OK) {
        return 0;
    }
    // Must come before the recycling: for a controller state it removes the pointer through which
    // another call could still write into this entry.
    refused();
    if (result == QUEUE_FULL) {
        coreLog("Input queue reached maximum size limit\n");
    }
    recycleInputEntry(&inputStream.pool, entry);
    return result;
}

int offerEntry(InputEntry* entry) {
    return offerEntry(entry, [] {});
}

// Queues an entry that later calls merge into while it waits. Under the lock, mark() records the call
// and says whether a new entry is needed (false: one is waiting and carries the call along). The entry
// is then taken, filled with fill(entry) and offered; when it cannot be taken or is refused, undo(entry)
// (entry null when none was taken) takes the call back under the lock.
template <typename Mark, typename Fill, typename Undo>
int queueMergingEntry(InputEntryKind kind, uint8_t channel, uint8_t packetFlags, Mark mark, Fill fill,
                      Undo undo) {
    {
        // mark() tests and sets the pending state in one locked step, so two calls at once cannot
        // both decide that a new entry is needed, nor both leave it to the other.
        PltLockGuard guard(&inputStream.lock);
        if (!mark()) {
            return 0;
        }
    }
    // The lock is free from here on. Values that other calls merge in the meantime stay in the
    // shared state and are picked up when this entry is sent.
    InputEntry* entry = takeEntry(kind, channel, packetFlags);
    auto takeBack = [&] {
        PltLockGuard guard(&inputStream.lock);
        undo(entry);
    };
    if (entry == nullptr) {
        // Without this the pending flag would stay set with no entry behind it, and later calls
        // would merge into nothing.
        takeBack();
        return -1;
    }
    fill(entry);
    return offerEntry(entry, takeBack);
}

// Builds a packet with write(packet) in a fresh entry and queues it.
template <typename Write> int queuePacket(uint8_t channel, uint8_t packetFlags, Write write) {
    InputEntry* entry = takeEntry(InputEntryKind::Packet, channel, packetFlags);
    if (entry == nullptr) {
        return -1;
    }
    // write() runs before the offer, because after it the sender may already be reading or
    // recycling the entry.
    write(entry->packet());
    return offerEntry(entry);
}

int queueVerticalScroll(int16_t amount) {
    return queuePacket(CHANNEL_MOUSE, PACKET_RELIABLE,
                       [&](uint8_t* p) { writeVerticalScrollPacket(p, inputStream.host, amount); });
}

void resetCoalescing() {
    // All-zero bytes mean no pending flags, no accumulated values and no waiting entries, so this
    // fits only while no entry is in use.
    memset(&inputStream.merge, 0, sizeof(inputStream.merge));
}

// ---- Sending (InputSend only) ---------------------------------------------------------------------------

bool moreQueued() {
    // Only a snapshot, as calls may add entries right after it; it serves as the moreData hint for
    // the control stream.
    return queueCount(&inputStream.queue) > 0;
}

void flushControlStreamIfAny() {
    if (inputStream.host.generation >= 5) {
        flushControlStream();
    }
}

int sendOnControlStream(const uint8_t* data, size_t length, uint8_t channel, uint8_t packetFlags,
                        bool moreData) {
    // The result is passed up unchanged, and any value other than 0 ends the sending loop and the
    // connection.
    int result = sendInputPacketOnControlStream(data, length, channel, packetFlags, moreData);
    if (result != 0) {
        coreLog("Input: sendInputPacketOnControlStream() failed: %d\n", result);
    }
    return result;
}

// Sends one packet by the host's path. Returns 0, or the code the connection dies with.
int sendPacket(const uint8_t* packet, size_t length, uint8_t channel, uint8_t packetFlags, bool moreData) {
    if (inputStream.plainOnControlStream) {
        return sendOnControlStream(packet, length, channel, packetFlags, moreData);
    }
    size_t messageLength = 0;
    // Every packet that needs encryption is built in the one send buffer, which works because only
    // InputSend gets here and each send is done with before the next begins.
    if (encryptInputPacket(&inputStream.cipher, packet, length, inputStream.sendBuffer,
                           sizeof(inputStream.sendBuffer), &messageLength) != 0) {
        coreLog("Input: Encryption failed: %d\n", -1);
        return -1;
    }
    if (inputStream.host.generation >= 5) {
        return sendOnControlStream(inputStream.sendBuffer, messageLength, channel, packetFlags, moreData);
    }
    if (sendAll(inputStream.tcpSocket, inputStream.sendBuffer, static_cast<int>(messageLength)) < 0) {
        int error = socketLastError();
        coreLog("Input: send() failed: %d\n", error);
        // Zero would count as success further up, so a failure without a socket error code becomes
        // -1.
        return error != 0 ? error : -1;
    }
    return 0;
}

int sendEntry(InputEntry* entry, bool moreData) {
    uint8_t* packet = entry->packet();
    return sendPacket(packet, inputPacketLength(packet), entry->channel, entry->packetFlags, moreData);
}

// Holds a paced kind of packet back until the interval since the last one has passed; what is queued on
// the control stream meanwhile goes out first.
void pace(uint64_t lastPacketUs) {
    uint64_t elapsed = clockMicros() - lastPacketUs;
    if (elapsed < MOTION_PACING_US) {
        flushControlStreamIfAny();
        // If the last packet left 300 microseconds ago, the thread sleeps for at least the other
        // 700. Entries queued during the sleep have time to merge.
        std::this_thread::sleep_for(std::chrono::microseconds(MOTION_PACING_US - elapsed));
    }
}

// One axis of the accumulated move: what fits in a packet; the rest stays accumulated.
int16_t takeAxis(int32_t* accumulator, bool* saturated) {
    // An accumulated 40000 gives 32767 now and leaves 7233 for the next packet; -40000 gives
    // -32768 and leaves -7232. `saturated` is only ever set here, never cleared, so one flag can
    // collect both axes.
    int32_t value = *accumulator;
    if (value < INT16_MIN) {
        *accumulator -= INT16_MIN;
        *saturated = true;
        return INT16_MIN;
    }
    if (value > INT16_MAX) {
        *accumulator -= INT16_MAX;
        *saturated = true;
        return INT16_MAX;
    }
    *accumulator = 0;
    return static_cast<int16_t>(value);
}

int sendRelativeMove(InputEntry* entry) {
    pace(inputStream.lastMousePacketUs);
    // One entry may produce several packets, without pacing between them. Moves that arrive during
    // a send are added to the sums and leave in the next round, until a round finds nothing.
    for (;;) {
        int16_t deltaX;
        int16_t deltaY;
        bool saturated = false;
        {
            PltLockGuard guard(&inputStream.lock);
            // The test and the clearing share one lock, so a move arriving just after it finds
            // movePending false and queues a new entry. Moves that cancel out, such as +5 and -5,
            // end here without a packet.
            if (inputStream.merge.moveX == 0 && inputStream.merge.moveY == 0) {
                inputStream.merge.movePending = false;
                return 0;
            }
            deltaX = takeAxis(&inputStream.merge.moveX, &saturated);
            deltaY = takeAxis(&inputStream.merge.moveY, &saturated);
        }
        setRelativeMove(entry->packet(), deltaX, deltaY);
        int result = sendEntry(entry, saturated || moreQueued());
        inputStream.lastMousePacketUs = clockMicros();
        if (result != 0) {
            return result;
        }
    }
}

int sendAbsolutePosition(InputEntry* entry) {
    pace(inputStream.lastMousePacketUs);
    {
        PltLockGuard guard(&inputStream.lock);
        setAbsolutePosition(entry->packet(), inputStream.merge.positionX, inputStream.merge.positionY,
                            inputStream.merge.referenceWidth, inputStream.merge.referenceHeight);
        // Cleared together with the reading: a position set after this point needs its own entry,
        // and one set before it is already in the packet.
        inputStream.merge.positionPending = false;
    }
    int result = sendEntry(entry, moreQueued());
    inputStream.lastMousePacketUs = clockMicros();
    return result;
}

// Sends the newest of a run of pen hover / move entries with the same event and buttons; *entry becomes
// the one sent, the others are recycled.
int sendPenMotion(InputEntry** entry) {
    pace(inputStream.lastPenPacketUs);
    void* next = nullptr;
    // Of three waiting hovers with equal buttons only the third is sent. The peek leaves an entry
    // that does not match in the queue, and any other kind ends the run, so pen motion never
    // overtakes it. Peeking and then polling gives the same entry because this thread is the only
    // one that takes from the queue.
    while (peekQueue(&inputStream.queue, &next) == QUEUE_OK) {
        InputEntry* queued = static_cast<InputEntry*>(next);
        if (queued->kind != InputEntryKind::PenMotion || queued->penEvent != (*entry)->penEvent ||
            queued->penButtons != (*entry)->penButtons || pollQueue(&inputStream.queue, &next) != QUEUE_OK) {
            break;
        }
        // The dropped entry may be the one that carried a button change reliably; the newer one carries
        // the same buttons and must not lose that delivery.
        if ((*entry)->packetFlags == PACKET_RELIABLE) {
            queued->packetFlags = PACKET_RELIABLE;
        }
        // The older entry is finished here; the newer one becomes the caller's to recycle.
        recycleInputEntry(&inputStream.pool, *entry);
        *entry = queued;
    }
    int result = sendEntry(*entry, moreQueued());
    inputStream.lastPenPacketUs = clockMicros();
    return result;
}

int sendMotion(InputEntry* entry) {
    {
        PltLockGuard guard(&inputStream.lock);
        MotionSlot& slot = inputStream.merge.motion[entry->controller][entry->motionType];
        setControllerMotion(entry->packet(), slot.x, slot.y, slot.z);
        // A gyro sample of all zeros is sent reliably, since no further sample may follow to make
        // up for a lost one. Other samples may be lost, and the flags set at queueing time are
        // overwritten either way.
        bool stop =
            entry->motionType == MOTION_TYPE_GYRO && slot.x == 0.0f && slot.y == 0.0f && slot.z == 0.0f;
        entry->packetFlags = stop ? PACKET_RELIABLE : PACKET_UNRELIABLE;
        slot.queued = false;
    }
    return sendEntry(entry, moreQueued());
}

int sendControllerState(InputEntry* entry) {
    {
        PltLockGuard guard(&inputStream.lock);
        // A call with different buttons may have registered a newer entry for this controller, and
        // that one must stay registered. Once this block is left, no call writes into the entry,
        // so it can be sent without the lock.
        if (inputStream.merge.controllerState[entry->controller] == entry) {
            inputStream.merge.controllerState[entry->controller] = nullptr;
        }
    }
    return sendEntry(entry, moreQueued());
}

int sendText(InputEntry* entry) {
    if (!inputStream.host.extended) {
        // Non-extended hosts take text only once the control stream has nothing in flight, and a pause
        // after that.
        flushControlStreamIfAny();
        // Giving up the drain ends this wait, otherwise a stream that stays busy would keep the
        // stop waiting in its join. The wait and the pause come once per text entry, not before
        // each piece.
        while (inputStream.host.generation >= 5 && isControlStreamBusy() &&
               !inputStream.drainAbandoned.load()) {
            sleepMs(TEXT_BUSY_POLL_MS);
        }
        sleepMs(TEXT_SETTLE_MS);
    }
    const size_t maxPiece = inputStream.host.extended ? TEXT_PIECE_EXTENDED : TEXT_PIECE_ONE_CHARACTER;
    // The queued packet holds the whole text and is never sent as such; each piece gets its own
    // header in pieceBuffer.
    const unsigned char* text = entry->packet() + INPUT_PACKET_HEADER_LENGTH;
    const size_t length = inputPacketLength(entry->packet()) - INPUT_PACKET_HEADER_LENGTH;

    size_t offset = 0;
    long piece = nextTextPiece(text, length, maxPiece);
    while (piece > 0) {
        size_t pieceLength =
            writeTextPacket(inputStream.pieceBuffer, reinterpret_cast<const char*>(text + offset),
                            static_cast<size_t>(piece));
        offset += static_cast<size_t>(piece);
        // The next piece is measured before the current one is sent, so that the moreData hint is
        // known. It also means `offset` already points behind the current piece.
        piece = nextTextPiece(text + offset, length - offset, maxPiece);
        int result = sendPacket(inputStream.pieceBuffer, pieceLength, entry->channel, entry->packetFlags,
                                piece > 0 || moreQueued());
        if (result != 0) {
            return result;
        }
    }
    // Pieces before the bad byte have been sent and the rest is dropped. The result is still 0,
    // because bad text should not end the connection.
    if (piece == TEXT_PIECE_INVALID) {
        coreLog("Invalid unicode code point starting byte: %02x\n", text[offset]);
    }
    return 0;
}

// Sends one entry by its kind and recycles it. Returns 0 or the code the connection dies with.
int processEntry(InputEntry* entry) {
    int result = 0;
    switch (entry->kind) {
    case InputEntryKind::RelativeMove:
        result = sendRelativeMove(entry);
        break;
    case InputEntryKind::AbsolutePosition:
        result = sendAbsolutePosition(entry);
        break;
    case InputEntryKind::PenMotion:
        // Passed by address because merging can replace the entry; the one recycled below is then
        // the one that was sent, as the others have been recycled already.
        result = sendPenMotion(&entry);
        break;
    case InputEntryKind::Motion:
        result = sendMotion(entry);
        break;
    case InputEntryKind::ControllerState:
        result = sendControllerState(entry);
        break;
    case InputEntryKind::Text:
        result = sendText(entry);
        break;
    case InputEntryKind::Packet:
        result = sendEntry(entry, moreQueued());
        break;
    }
    // Done after failures too, so that each entry taken from the queue is given back exactly once.
    recycleInputEntry(&inputStream.pool, entry);
    return result;
}

void sendQueuedEntries() {
    for (;;) {
        void* data = nullptr;
        // Anything but QUEUE_OK ends the thread, which is how the stop makes it leave once the
        // queue is drained or shut down.
        if (waitQueue(&inputStream.queue, &data) != QUEUE_OK) {
            return;
        }
        int result = processEntry(static_cast<InputEntry*>(data));
        if (result != 0) {
            // The first failed send is reported once and ends the loop; entries still queued are
            // left for the cleanup to free.
            connectionTerminated(result);
            return;
        }
    }
}

void inputSendThread(void*) {
    sendQueuedEntries();
    // Set on both ways out of the loop, so the stop does not wait its full limit after a failed
    // send.
    inputStream.senderDone.store(true);
}

// Waits up to STOP_DRAIN_LIMIT_MS for InputSend to end; true when it has.
bool waitForSenderToEnd() {
    const uint64_t deadline = clockMillis() + STOP_DRAIN_LIMIT_MS;
    while (!inputStream.senderDone.load()) {
        if (clockMillis() >= deadline) {
            return false;
        }
        sleepMs(STOP_DRAIN_POLL_MS);
    }
    return true;
}

void closeTcpSocket() {
    // Resetting the socket to invalid lets this run more than once, and without a socket it does
    // nothing.
    if (inputStream.tcpSocket != PLT_INVALID_SOCKET) {
        shutdownSocket(inputStream.tcpSocket);
        closeSocket(inputStream.tcpSocket);
        inputStream.tcpSocket = PLT_INVALID_SOCKET;
    }
}

InputCipherMode cipherModeForHost() {
    // Must be tested before the generation, as these hosts would also pass the test for 7. It uses
    // the same version limit as plainOnControlStream, with which sendPacket() skips the
    // encryption. A generation 7 host below 7.1.431 gets Gcm, one of generation 5 gets Cbc.
    if (hostVersionAtLeast(7, 1, 431)) {
        return InputCipherMode::Plain;
    }
    return hostGeneration() >= 7 ? InputCipherMode::Gcm : InputCipherMode::Cbc;
}

} // namespace

// ---- Lifecycle --------------------------------------------------------------------------------------------

int inputStreamInit() {
    // The host's version and kind are read once here, so all packets of a session follow the same
    // layouts even though they are built in many places.
    inputStream.host = InputHostClass{hostGeneration(), isExtendedHost()};
    inputStream.plainOnControlStream = hostVersionAtLeast(7, 1, 431);
    inputStream.notchAccumulation = hostVersionAtLeast(7, 1, 409) && !isExtendedHost();
    inputStream.sendStartPacket = hostVersionAtLeast(7, 1, 0);
    inputStream.lastMousePacketUs = 0;
    inputStream.lastPenPacketUs = 0;
    inputStream.tcpSocket = PLT_INVALID_SOCKET;
    inputStream.running.store(false);
    resetCoalescing();

    if (initInputCipher(&inputStream.cipher, cipherModeForHost(), connectionState.settings.sessionAesKey,
                        connectionState.settings.sessionAesIv) != 0) {
        return -1;
    }
    if (initQueue(&inputStream.queue, INPUT_QUEUE_CAPACITY) != 0) {
        // Each failure releases what was set up before it, in reverse order, so after -1 the
        // cleanup must not be called.
        destroyInputCipher(&inputStream.cipher);
        return -1;
    }
    // The free list has the same capacity as the queue, so the entries of a completely full queue
    // all fit on it.
    if (initInputEntryPool(&inputStream.pool, INPUT_QUEUE_CAPACITY) != 0) {
        cleanupQueue(&inputStream.queue);
        destroyInputCipher(&inputStream.cipher);
        return -1;
    }
    if (initMutex(&inputStream.lock) != 0) {
        destroyInputEntryPool(&inputStream.pool);
        cleanupQueue(&inputStream.queue);
        destroyInputCipher(&inputStream.cipher);
        return -1;
    }
    return 0;
}

void inputStreamCleanup() {
    destroyInputCipher(&inputStream.cipher);
    // Entries left unsent are freed here. They go straight to the memory manager and not through
    // the pool, which the stop has shut down already.
    freeInputEntryChain(cleanupQueue(&inputStream.queue));
    destroyInputEntryPool(&inputStream.pool);
    // The entries that controllerState may still point to are gone by now, so those pointers are
    // cleared as well. The stop must have come first, because nothing here waits for a thread or a
    // call.
    resetCoalescing();
    deleteMutex(&inputStream.lock);
}

int inputStreamStart() {
    if (inputStream.host.generation < 5) {
        inputStream.tcpSocket =
            connectTcpSocket(&connectionState.remoteAddress, connectionState.remoteAddressLength,
                             INPUT_STREAM_TCP_PORT, TCP_CONNECT_TIMEOUT_SEC, isConnectionInterrupted);
        if (inputStream.tcpSocket == PLT_INVALID_SOCKET) {
            return socketLastErrorOrGeneric();
        }
        // Input packets are small, and without this TCP could hold them back to join them with
        // later ones.
        setTcpNoDelay(inputStream.tcpSocket);
    }

    // The start packet goes first, before any queueing call is accepted.
    if (inputStream.sendStartPacket) {
        // Goes through queuePacket() directly, since whileRunning() would refuse it while
        // `running` is false.
        int result = queuePacket(CHANNEL_START, PACKET_RELIABLE, [](uint8_t* p) { writeStartPacket(p); });
        if (result != 0) {
            closeTcpSocket();
            return -1;
        }
    }
    // Both flags are reset before the thread exists; done later, this could wipe out a senderDone
    // set by a thread that ended at once.
    inputStream.senderDone.store(false);
    inputStream.drainAbandoned.store(false);
    if (createThread("InputSend", inputSendThread, nullptr, &inputStream.sendThread) != 0) {
        // The start packet may be waiting in the queue with no thread to send it.
        freeInputEntryChain(flushQueue(&inputStream.queue));
        closeTcpSocket();
        return -1;
    }
    // Last, so that callers are let in only when the start packet is queued and the sender exists.
    inputStream.running.store(true);
    return 0;
}

void inputStreamStop() {
    // From here on new calls get SC_ERR_NOT_RUNNING; the loop below waits for those that were let
    // in earlier.
    inputStream.running.store(false);
    while (inputStream.callsInFlight.load() != 0) {
        std::this_thread::yield();
    }
    // The sender still recycles entries while it drains, and these are now freed instead of
    // pooled. No call is left that would need to take one. The stream has to be cleaned up and set
    // up again before another start.
    shutdownInputEntryPool(&inputStream.pool);
    drainThenShutdownQueue(&inputStream.queue);
    if (!waitForSenderToEnd()) {
        // The host takes no more input: what is still queued stays unsent, and a send blocked on the
        // full TCP connection returns once the socket is shut down.
        inputStream.drainAbandoned.store(true);
        shutdownQueue(&inputStream.queue);
        if (inputStream.tcpSocket != PLT_INVALID_SOCKET) {
            // Only shut down here and closed after the join: the sender may still be using the
            // socket, and the system could give a closed number to another one.
            shutdownSocket(inputStream.tcpSocket);
        }
    }
    joinThread(&inputStream.sendThread);
    closeTcpSocket();
}

// ---- Queueing calls ---------------------------------------------------------------------------------------

int ScQueueKeyboardEvent(int16_t keyCode, uint8_t keyAction, uint8_t modifiers, uint8_t keyFlags) {
    return whileRunning([&] {
        // The nested lambdas may capture by reference, as they run before the call returns and the
        // entry keeps only the finished bytes.
        return queuePacket(CHANNEL_KEYBOARD, PACKET_RELIABLE, [&](uint8_t* p) {
            writeKeyboardPacket(p, inputStream.host, keyAction, keyCode, modifiers, keyFlags);
        });
    });
}

int ScQueueMouseButton(uint8_t action, uint8_t button) {
    return whileRunning([&] {
        return queuePacket(CHANNEL_MOUSE, PACKET_RELIABLE,
                           [&](uint8_t* p) { writeMouseButtonPacket(p, inputStream.host, action, button); });
    });
}

int ScQueueMouseMove(int16_t deltaX, int16_t deltaY) {
    return whileRunning([&] {
        // Without a move there is nothing to merge, and an entry would find zero sums and send
        // nothing.
        if (deltaX == 0 && deltaY == 0) {
            return 0;
        }
        CoalescingState& merge = inputStream.merge;
        return queueMergingEntry(
            InputEntryKind::RelativeMove, CHANNEL_MOUSE, PACKET_RELIABLE,
            [&] {
                // Calls of (5, 0) and (3, -2) before the sender gets to them leave as one packet
                // of (8, -2).
                merge.moveX += deltaX;
                merge.moveY += deltaY;
                // exchange() returns the old value, so only the call that turns the flag from
                // false to true queues an entry.
                return !std::exchange(merge.movePending, true);
            },
            [](InputEntry* entry) { writeRelativeMovePacket(entry->packet(), inputStream.host); },
            [&](InputEntry*) {
                // Not queued: this move is taken back; moves merged meanwhile go with the next one.
                merge.moveX -= deltaX;
                // Subtracts only this call's share, because the sums may hold moves from others by
                // now.
                merge.moveY -= deltaY;
                merge.movePending = false;
            });
    });
}

int ScQueueMousePosition(int16_t x, int16_t y, int16_t referenceWidth, int16_t referenceHeight) {
    return whileRunning([&] {
        CoalescingState& merge = inputStream.merge;
        return queueMergingEntry(
            InputEntryKind::AbsolutePosition, CHANNEL_MOUSE, PACKET_RELIABLE,
            [&] {
                // The four values are written under one lock and read the same way, so a position
                // is never paired with the reference size of another call.
                merge.positionX = x;
                merge.positionY = y;
                merge.referenceWidth = referenceWidth;
                merge.referenceHeight = referenceHeight;
                return !std::exchange(merge.positionPending, true);
            },
            [](InputEntry* entry) { writeAbsolutePositionPacket(entry->packet()); },
            [&](InputEntry*) { merge.positionPending = false; });
    });
}

int ScQueueHighResScroll(int16_t amount) {
    return whileRunning([&] {
        if (amount == 0) {
            return 0;
        }
        // Hosts without accumulation get each amount as it is, in a packet of its own.
        if (!inputStream.notchAccumulation) {
            return queueVerticalScroll(amount);
        }
        int notches = 0;
        {
            PltLockGuard guard(&inputStream.lock);
            int32_t& accumulator = inputStream.merge.scrollAccumulator;
            // A change of direction drops the remainder, so the new direction does not first have
            // to work it off: with 30 left, -50 gives -50 and not -20.
            if ((accumulator > 0 && amount < 0) || (accumulator < 0 && amount > 0)) {
                accumulator = 0;
            }
            accumulator += amount;
            // Amounts of 50, 50 and 50 add up to 150, which sends one notch and keeps 30. The
            // division rounds towards zero, so -150 gives one notch down and keeps -30.
            notches = accumulator / SCROLL_NOTCH;
            accumulator -= notches * SCROLL_NOTCH;
        }
        const int16_t notch = notches > 0 ? SCROLL_NOTCH : -SCROLL_NOTCH;
        // Each notch is a packet of its own and is queued outside the lock. The first refusal ends
        // the call, and with no full notch the loop does not run.
        for (int i = std::abs(notches); i > 0; --i) {
            int result = queueVerticalScroll(notch);
            if (result != 0) {
                return result;
            }
        }
        return 0;
    });
}

int ScQueueScroll(int8_t notches) {
    // The product always fits: -128 notches make -15360.
    return ScQueueHighResScroll(static_cast<int16_t>(notches * SCROLL_NOTCH));
}

int ScQueueHighResHorizontalScroll(int16_t amount) {
    return whileRunning([&] {
        // Tested before the amount, so a zero amount is reported as unsupported too on other
        // hosts.
        if (!inputStream.host.extended) {
            return SC_ERR_UNSUPPORTED;
        }
        if (amount == 0) {
            return 0;
        }
        return queuePacket(CHANNEL_MOUSE, PACKET_RELIABLE,
                           [&](uint8_t* p) { writeHorizontalScrollPacket(p, amount); });
    });
}

int ScQueueHorizontalScroll(int8_t notches) {
    // Shares the checks of the high-resolution call, including the refusal for hosts that are not
    // extended.
    return ScQueueHighResHorizontalScroll(static_cast<int16_t>(notches * SCROLL_NOTCH));
}

int ScQueueUtf8Text(const char* text, int length) {
    return whileRunning([&] {
        if (length < 0 || (text == nullptr && length > 0)) {
            return SC_ERR_INVALID_ARGUMENT;
        }
        // Up to 64 bytes of text fit a pooled entry of 72; a text of 100 bytes needs an entry of
        // 108, which is freed after use instead of pooled.
        size_t room = std::max(INPUT_PACKET_STANDARD_ROOM, INPUT_PACKET_HEADER_LENGTH + size_t(length));
        InputEntry* entry = takeEntry(InputEntryKind::Text, CHANNEL_KEYBOARD, PACKET_RELIABLE, room);
        if (entry == nullptr) {
            return -1;
        }
        // The text is copied, so the caller may release it after the call. Its encoding is checked
        // only by the sender, so 0 means queued and not that the text is valid.
        writeTextPacket(entry->packet(), text, size_t(length));
        return offerEntry(entry);
    });
}

int ScQueueControllerState(int16_t controllerNumber, int16_t activeGamepadMask, int buttonFlags,
                           uint8_t leftTrigger, uint8_t rightTrigger, int16_t leftStickX, int16_t leftStickY,
                           int16_t rightStickX, int16_t rightStickY) {
    return whileRunning([&] {
        const InputHostClass host = inputStream.host;
        uint32_t buttons = static_cast<uint32_t>(buttonFlags);
        // A negative value is taken as a sign-extended 16-bit set of flags: 0xFFFF8000 is cut to
        // 0x8000, so the extension does not show up as high buttons.
        if (buttonFlags < 0) {
            buttons &= 0xFFFF;
        }
        uint16_t mask = static_cast<uint16_t>(activeGamepadMask);
        if (!host.extended) {
            // Other hosts have four controllers, hence four mask bits and, below, slots 0 to 3.
            // Extended hosts have sixteen of each.
            mask &= 0x0F;
            if (buttons & PAD_FLAG_MISC) {
                buttons |= PAD_FLAG_GUIDE;
            }
        }
        // Masking keeps negative numbers inside the slot table too.
        const uint8_t slot = static_cast<uint8_t>(controllerNumber & (host.extended ? 0x0F : 0x03));
        // The buttons as controllerStateButtons() would read them back from a packet. On other
        // hosts the high half is never written, so comparing the uncut value would fail whenever a
        // high bit is set.
        const uint32_t comparable = host.extended ? buttons : (buttons & 0xFFFF);
        const ControllerAnalog analog{leftTrigger, rightTrigger, leftStickX,
                                      leftStickY,  rightStickX,  rightStickY};
        const bool mergeable = host.generation != 3;

        // Generation 3 states are queued one by one and never registered as waiting, so each call
        // gives a packet.
        if (!mergeable) {
            return queuePacket(CHANNEL_CONTROLLER_BASE | slot, PACKET_RELIABLE, [&](uint8_t* p) {
                writeControllerStatePacket(p, host, slot, mask, buttons, analog);
            });
        }
        // Only names the table slot; its value is read and changed under the lock inside the
        // lambdas.
        InputEntry*& waitingEntry = inputStream.merge.controllerState[slot];
        return queueMergingEntry(
            InputEntryKind::ControllerState, CHANNEL_CONTROLLER_BASE | slot, PACKET_RELIABLE,
            [&] {
                // With equal buttons only the analog values are replaced: sticks at 100 and then
                // 200 leave as one packet with 200. A change of buttons gets a new entry, so a
                // press and its release both reach the host even when they wait together.
                if (waitingEntry != nullptr &&
                    controllerStateButtons(waitingEntry->packet(), host) == comparable) {
                    setControllerAnalog(waitingEntry->packet(), host, analog);
                    return false;
                }
                return true;
            },
            [&](InputEntry* entry) {
                entry->controller = slot;
                writeControllerStatePacket(entry->packet(), host, slot, mask, buttons, analog);
                // The entry is registered when its packet is complete but before it is offered.
                // Registered after the offer, it might already have been sent and recycled, and
                // later calls would write into an entry with another use.
                PltLockGuard guard(&inputStream.lock);
                waitingEntry = entry;
            },
            [&](InputEntry* entry) {
                // Another call may have registered its own entry in the meantime, and that one is
                // not this call's to remove.
                if (entry != nullptr && waitingEntry == entry) {
                    waitingEntry = nullptr;
                }
            });
    });
}

int ScQueueControllerArrival(uint8_t controllerNumber, uint16_t activeGamepadMask, uint8_t controllerType,
                             uint32_t supportedButtonFlags, uint16_t capabilities) {
    return whileRunning([&] {
        // Only extended hosts get the arrival packet. It is queued ahead of the state on the same
        // channel, so the controller is announced before its first state.
        if (inputStream.host.extended) {
            const uint8_t controller = controllerNumber & 0x0F;
            int result = queuePacket(CHANNEL_CONTROLLER_BASE | controller, PACKET_RELIABLE, [&](uint8_t* p) {
                writeControllerArrivalPacket(p, controller, controllerType, capabilities,
                                             supportedButtonFlags);
            });
            if (result != 0) {
                return result;
            }
        }
        // Every host gets a state with nothing pressed and the new mask. This inner call checks
        // `running` again, so a stop in between makes it fail although the arrival packet was
        // queued.
        return ScQueueControllerState(controllerNumber, static_cast<int16_t>(activeGamepadMask), 0, 0, 0, 0,
                                      0, 0, 0);
    });
}

int ScQueueControllerBattery(uint8_t controllerNumber, uint8_t batteryState, uint8_t batteryPercentage) {
    return whileRunning([&] {
        if (!inputStream.host.extended) {
            return SC_ERR_UNSUPPORTED;
        }
        // The upper four bits are cut off, so the channel stays within the sixteen that start at
        // CHANNEL_CONTROLLER_BASE.
        const uint8_t controller = controllerNumber & 0x0F;
        return queuePacket(CHANNEL_CONTROLLER_BASE | controller, PACKET_RELIABLE, [&](uint8_t* p) {
            writeControllerBatteryPacket(p, controller, batteryState, batteryPercentage);
        });
    });
}

int ScQueueControllerMotion(uint8_t controllerNumber, uint8_t motionType, float x, float y, float z) {
    return whileRunning([&] {
        // Keeps the index within the motion table; 0, 1 and 2 pass.
        if (motionType >= MOTION_TYPES) {
            return SC_ERR_INVALID_ARGUMENT;
        }
        if (!hostHasFeature(HOST_FEATURE_CONTROLLER_TOUCH)) {
            return SC_ERR_UNSUPPORTED;
        }
        const uint8_t controller = controllerNumber & 0x0F;
        MotionSlot& slot = inputStream.merge.motion[controller][motionType];
        return queueMergingEntry(
            InputEntryKind::Motion, CHANNEL_MOTION_BASE | controller, PACKET_UNRELIABLE,
            [&] {
                // Only the latest sample counts, so a controller that reports faster than the
                // sender works never has more than one unread sample per type waiting.
                slot.x = x;
                slot.y = y;
                slot.z = z;
                return !std::exchange(slot.queued, true);
            },
            [&](InputEntry* entry) {
                // The sender finds the slot again through these two fields, so they must match the
                // slot this call wrote to.
                entry->controller = controller;
                entry->motionType = motionType;
                writeControllerMotionPacket(entry->packet(), controller, motionType);
            },
            [&](InputEntry*) { slot.queued = false; });
    });
}

int ScQueueControllerTouch(uint8_t controllerNumber, uint8_t eventType, uint8_t touchpadIndex,
                           uint32_t pointerId, float x, float y, float pressure) {
    return whileRunning([&] {
        if (!hostHasFeature(HOST_FEATURE_CONTROLLER_TOUCH)) {
            return SC_ERR_UNSUPPORTED;
        }
        const uint8_t controller = controllerNumber & 0x0F;
        // A lost hover or move is made up for by the next one, while losing another event would
        // leave the host with a wrong touch state.
        const uint8_t flags = isHoverOrMove(eventType) ? PACKET_UNRELIABLE : PACKET_RELIABLE;
        return queuePacket(CHANNEL_CONTROLLER_BASE | controller, flags, [&](uint8_t* p) {
            writeControllerTouchPacket(p, controller, eventType, touchpadIndex, pointerId, x, y, pressure);
        });
    });
}

int ScQueuePenEvent(uint8_t eventType, uint8_t toolType, uint8_t penButtons, float x, float y,
                    float pressureOrDistance, float contactAreaMajor, float contactAreaMinor,
                    uint16_t rotation, uint8_t tilt) {
    return whileRunning([&] {
        if (!hostHasFeature(HOST_FEATURE_PEN_TOUCH)) {
            return SC_ERR_UNSUPPORTED;
        }
        const bool hoverOrMove = isHoverOrMove(eventType);
        uint8_t flags;
        {
            PltLockGuard guard(&inputStream.lock);
            // With buttons 0, 0, 1, 1 in a row of hovers, the second is unreliable, the third
            // reliable because of the change, and the fourth unreliable again. The comparison and
            // the update below share one lock, so calls at the same time cannot miss a change.
            flags = hoverOrMove && penButtons == inputStream.merge.previousPenButtons ? PACKET_UNRELIABLE
                                                                                      : PACKET_RELIABLE;
            inputStream.merge.previousPenButtons = penButtons;
        }
        InputEntry* entry =
            takeEntry(hoverOrMove ? InputEntryKind::PenMotion : InputEntryKind::Packet, CHANNEL_PEN, flags);
        // Nothing was merged for this call, so unlike in queueMergingEntry() there is no pending
        // flag to take back.
        if (entry == nullptr) {
            return -1;
        }
        // Pen merging works on the queued entries themselves: sendPenMotion() compares these two
        // fields and keeps the newest packet whole. For events of kind Packet they are not used.
        entry->penEvent = eventType;
        entry->penButtons = penButtons;
        writePenPacket(entry->packet(), eventType, toolType, penButtons, x, y, pressureOrDistance,
                       contactAreaMajor, contactAreaMinor, rotation, tilt);
        return offerEntry(entry);
    });
}

int ScQueueTouchEvent(uint8_t eventType, uint32_t pointerId, float x, float y, float pressureOrDistance,
                      float contactAreaMajor, float contactAreaMinor, uint16_t rotation) {
    return whileRunning([&] {
        if (!hostHasFeature(HOST_FEATURE_PEN_TOUCH)) {
            return SC_ERR_UNSUPPORTED;
        }
        // Touch moves are neither merged nor paced, as several pointers may be down at once and
        // each packet belongs to one of them.
        const uint8_t flags = isHoverOrMove(eventType) ? PACKET_UNRELIABLE : PACKET_RELIABLE;
        return queuePacket(CHANNEL_TOUCH, flags, [&](uint8_t* p) {
            writeTouchPacket(p, eventType, pointerId, x, y, pressureOrDistance, contactAreaMajor,
                             contactAreaMinor, rotation);
        });
    });
}
