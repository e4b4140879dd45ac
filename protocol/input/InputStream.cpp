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
constexpr size_t LONGEST_SENT_PACKET = INPUT_PACKET_HEADER_LENGTH + TEXT_PIECE_EXTENDED;

struct MotionSlot {
    float x;
    float y;
    float z;
    bool queued;
};

// Everything the queueing calls merge while a packet waits. Guarded by InputStreamState::lock.
struct CoalescingState {
    int32_t moveX;
    int32_t moveY;
    bool movePending;
    int16_t positionX;
    int16_t positionY;
    int16_t referenceWidth;
    int16_t referenceHeight;
    bool positionPending;
    int32_t scrollAccumulator;
    uint8_t previousPenButtons;
    MotionSlot motion[CONTROLLER_SLOTS][MOTION_TYPES];
    // The state entry of each controller that is still waiting in the queue (never for generation 3).
    InputEntry* controllerState[CONTROLLER_SLOTS];
};

struct InputStreamState {
    InputHostClass host;
    bool plainOnControlStream; // 7.1.431 and newer
    bool notchAccumulation;    // 7.1.409 and newer, not extended
    bool sendStartPacket;      // 7.1.0 and newer

    BLOCKING_QUEUE queue;
    InputEntryPool pool;
    PLT_MUTEX lock;
    CoalescingState merge;

    // Used by InputSend only.
    InputCipher cipher;
    uint64_t lastMousePacketUs;
    uint64_t lastPenPacketUs;
    uint8_t sendBuffer[SEND_BUFFER_ROOM];
    uint8_t pieceBuffer[LONGEST_SENT_PACKET];

    PLT_THREAD sendThread;
    int tcpSocket = PLT_INVALID_SOCKET;
    // Set by InputSend as it ends; set by the stop once it gives up waiting for the drain.
    std::atomic<bool> senderDone{false};
    std::atomic<bool> drainAbandoned{false};

    // The queueing calls run only while `running`; the stop waits for those in flight before it takes
    // the queue down.
    std::atomic<bool> running{false};
    std::atomic<int> callsInFlight{0};
};

InputStreamState g;

// Marks one queueing call in flight for its whole length.
class QueueingCall {
  public:
    QueueingCall() {
        g.callsInFlight.fetch_add(1);
        m_running = g.running.load();
    }
    ~QueueingCall() { g.callsInFlight.fetch_sub(1); }
    QueueingCall(const QueueingCall&) = delete;
    QueueingCall& operator=(const QueueingCall&) = delete;

    bool running() const { return m_running; }

  private:
    bool m_running;
};

bool hostHasFeature(uint32_t feature) {
    return (connectionState.hostFeatureFlags & feature) != 0;
}

bool isHoverOrMove(uint8_t eventType) {
    return eventType == 0 || eventType == TOUCH_EVENT_MOVE;
}

InputEntry* takeEntry(InputEntryKind kind, uint8_t channel, uint8_t packetFlags,
                      size_t room = INPUT_PACKET_STANDARD_ROOM) {
    InputEntry* entry = takeInputEntry(&g.pool, room);
    if (entry != nullptr) {
        entry->kind = kind;
        entry->channel = channel;
        entry->packetFlags = packetFlags;
    }
    return entry;
}

// Queues the entry, or recycles it and returns the queue's refusal.
int offerEntry(InputEntry* entry) {
    int result = offerQueue(&g.queue, entry, &entry->link);
    if (result == QUEUE_OK) {
        return 0;
    }
    if (result == QUEUE_FULL) {
        coreLog("Input queue reached maximum size limit\n");
    }
    recycleInputEntry(&g.pool, entry);
    return result;
}

// Builds a packet with write(packet) in a fresh entry and queues it.
template <typename Write> int queuePacket(uint8_t channel, uint8_t packetFlags, Write write) {
    InputEntry* entry = takeEntry(InputEntryKind::Packet, channel, packetFlags);
    if (entry == nullptr) {
        return -1;
    }
    write(entry->packet());
    return offerEntry(entry);
}

int queueVerticalScroll(int16_t amount) {
    return queuePacket(CHANNEL_MOUSE, PACKET_RELIABLE,
                       [&](uint8_t* p) { writeVerticalScrollPacket(p, g.host, amount); });
}

void resetCoalescing() {
    memset(&g.merge, 0, sizeof(g.merge));
}

// ---- Sending (InputSend only) ---------------------------------------------------------------------------

bool moreQueued() {
    return queueCount(&g.queue) > 0;
}

void flushControlStreamIfAny() {
    if (g.host.generation >= 5) {
        flushControlStream();
    }
}

int sendOnControlStream(const uint8_t* data, size_t length, uint8_t channel, uint8_t packetFlags,
                        bool moreData) {
    int result = sendInputPacketOnControlStream(data, length, channel, packetFlags, moreData);
    if (result != 0) {
        coreLog("Input: sendInputPacketOnControlStream() failed: %d\n", result);
    }
    return result;
}

// Sends one packet by the host's path. Returns 0, or the code the connection dies with.
int sendPacket(const uint8_t* packet, size_t length, uint8_t channel, uint8_t packetFlags, bool moreData) {
    if (g.plainOnControlStream) {
        return sendOnControlStream(packet, length, channel, packetFlags, moreData);
    }
    size_t messageLength = 0;
    if (encryptInputPacket(&g.cipher, packet, length, g.sendBuffer, sizeof(g.sendBuffer), &messageLength) !=
        0) {
        coreLog("Input: Encryption failed: %d\n", -1);
        return -1;
    }
    if (g.host.generation >= 5) {
        return sendOnControlStream(g.sendBuffer, messageLength, channel, packetFlags, moreData);
    }
    if (sendAll(g.tcpSocket, g.sendBuffer, static_cast<int>(messageLength)) < 0) {
        int error = socketLastError();
        coreLog("Input: send() failed: %d\n", error);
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
        std::this_thread::sleep_for(std::chrono::microseconds(MOTION_PACING_US - elapsed));
    }
}

// One axis of the accumulated move: what fits in a packet; the rest stays accumulated.
int16_t takeAxis(int32_t* accumulator, bool* saturated) {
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
    pace(g.lastMousePacketUs);
    for (;;) {
        int16_t deltaX;
        int16_t deltaY;
        bool saturated = false;
        {
            PltLockGuard guard(&g.lock);
            if (g.merge.moveX == 0 && g.merge.moveY == 0) {
                g.merge.movePending = false;
                return 0;
            }
            deltaX = takeAxis(&g.merge.moveX, &saturated);
            deltaY = takeAxis(&g.merge.moveY, &saturated);
        }
        setRelativeMove(entry->packet(), deltaX, deltaY);
        int result = sendEntry(entry, saturated || moreQueued());
        g.lastMousePacketUs = clockMicros();
        if (result != 0) {
            return result;
        }
    }
}

int sendAbsolutePosition(InputEntry* entry) {
    pace(g.lastMousePacketUs);
    {
        PltLockGuard guard(&g.lock);
        setAbsolutePosition(entry->packet(), g.merge.positionX, g.merge.positionY, g.merge.referenceWidth,
                            g.merge.referenceHeight);
        g.merge.positionPending = false;
    }
    int result = sendEntry(entry, moreQueued());
    g.lastMousePacketUs = clockMicros();
    return result;
}

// Sends the newest of a run of pen hover / move entries with the same event and buttons; *entry becomes
// the one sent, the others are recycled.
int sendPenMotion(InputEntry** entry) {
    pace(g.lastPenPacketUs);
    void* next = nullptr;
    while (peekQueue(&g.queue, &next) == QUEUE_OK) {
        InputEntry* queued = static_cast<InputEntry*>(next);
        if (queued->kind != InputEntryKind::PenMotion || queued->penEvent != (*entry)->penEvent ||
            queued->penButtons != (*entry)->penButtons || pollQueue(&g.queue, &next) != QUEUE_OK) {
            break;
        }
        // The dropped entry may be the one that carried a button change reliably; the newer one carries
        // the same buttons and must not lose that delivery.
        if ((*entry)->packetFlags == PACKET_RELIABLE) {
            queued->packetFlags = PACKET_RELIABLE;
        }
        recycleInputEntry(&g.pool, *entry);
        *entry = queued;
    }
    int result = sendEntry(*entry, moreQueued());
    g.lastPenPacketUs = clockMicros();
    return result;
}

int sendMotion(InputEntry* entry) {
    {
        PltLockGuard guard(&g.lock);
        MotionSlot& slot = g.merge.motion[entry->controller][entry->motionType];
        setControllerMotion(entry->packet(), slot.x, slot.y, slot.z);
        bool stop =
            entry->motionType == MOTION_TYPE_GYRO && slot.x == 0.0f && slot.y == 0.0f && slot.z == 0.0f;
        entry->packetFlags = stop ? PACKET_RELIABLE : PACKET_UNRELIABLE;
        slot.queued = false;
    }
    return sendEntry(entry, moreQueued());
}

int sendControllerState(InputEntry* entry) {
    {
        PltLockGuard guard(&g.lock);
        if (g.merge.controllerState[entry->controller] == entry) {
            g.merge.controllerState[entry->controller] = nullptr;
        }
    }
    return sendEntry(entry, moreQueued());
}

int sendText(InputEntry* entry) {
    if (!g.host.extended) {
        // Non-extended hosts take text only once the control stream has nothing in flight, and a pause
        // after that.
        flushControlStreamIfAny();
        while (g.host.generation >= 5 && isControlStreamBusy() && !g.drainAbandoned.load()) {
            sleepMs(TEXT_BUSY_POLL_MS);
        }
        sleepMs(TEXT_SETTLE_MS);
    }
    const size_t maxPiece = g.host.extended ? TEXT_PIECE_EXTENDED : TEXT_PIECE_ONE_CHARACTER;
    const unsigned char* text = entry->packet() + INPUT_PACKET_HEADER_LENGTH;
    const size_t length = inputPacketLength(entry->packet()) - INPUT_PACKET_HEADER_LENGTH;

    size_t offset = 0;
    long piece = nextTextPiece(text, length, maxPiece);
    while (piece > 0) {
        size_t pieceLength = writeTextPacket(g.pieceBuffer, reinterpret_cast<const char*>(text + offset),
                                             static_cast<size_t>(piece));
        offset += static_cast<size_t>(piece);
        piece = nextTextPiece(text + offset, length - offset, maxPiece);
        int result = sendPacket(g.pieceBuffer, pieceLength, entry->channel, entry->packetFlags,
                                piece > 0 || moreQueued());
        if (result != 0) {
            return result;
        }
    }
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
    recycleInputEntry(&g.pool, entry);
    return result;
}

void sendQueuedEntries() {
    for (;;) {
        void* data = nullptr;
        if (waitQueue(&g.queue, &data) != QUEUE_OK) {
            return;
        }
        int result = processEntry(static_cast<InputEntry*>(data));
        if (result != 0) {
            connectionTerminated(result);
            return;
        }
    }
}

void inputSendThread(void*) {
    sendQueuedEntries();
    g.senderDone.store(true);
}

// Waits up to STOP_DRAIN_LIMIT_MS for InputSend to end; true when it has.
bool waitForSenderToEnd() {
    const uint64_t deadline = clockMillis() + STOP_DRAIN_LIMIT_MS;
    while (!g.senderDone.load()) {
        if (clockMillis() >= deadline) {
            return false;
        }
        sleepMs(STOP_DRAIN_POLL_MS);
    }
    return true;
}

void closeTcpSocket() {
    if (g.tcpSocket != PLT_INVALID_SOCKET) {
        shutdownSocket(g.tcpSocket);
        closeSocket(g.tcpSocket);
        g.tcpSocket = PLT_INVALID_SOCKET;
    }
}

InputCipherMode cipherModeForHost() {
    if (hostVersionAtLeast(7, 1, 431)) {
        return InputCipherMode::Plain;
    }
    return hostGeneration() >= 7 ? InputCipherMode::Gcm : InputCipherMode::Cbc;
}

} // namespace

// ---- Lifecycle --------------------------------------------------------------------------------------------

int inputStreamInit() {
    g.host = InputHostClass{hostGeneration(), isExtendedHost()};
    g.plainOnControlStream = hostVersionAtLeast(7, 1, 431);
    g.notchAccumulation = hostVersionAtLeast(7, 1, 409) && !isExtendedHost();
    g.sendStartPacket = hostVersionAtLeast(7, 1, 0);
    g.lastMousePacketUs = 0;
    g.lastPenPacketUs = 0;
    g.tcpSocket = PLT_INVALID_SOCKET;
    g.running.store(false);
    resetCoalescing();

    if (initInputCipher(&g.cipher, cipherModeForHost(), connectionState.settings.sessionAesKey,
                        connectionState.settings.sessionAesIv) != 0) {
        return -1;
    }
    if (initQueue(&g.queue, INPUT_QUEUE_CAPACITY) != 0) {
        destroyInputCipher(&g.cipher);
        return -1;
    }
    if (initInputEntryPool(&g.pool, INPUT_QUEUE_CAPACITY) != 0) {
        cleanupQueue(&g.queue);
        destroyInputCipher(&g.cipher);
        return -1;
    }
    if (initMutex(&g.lock) != 0) {
        destroyInputEntryPool(&g.pool);
        cleanupQueue(&g.queue);
        destroyInputCipher(&g.cipher);
        return -1;
    }
    return 0;
}

void inputStreamCleanup() {
    destroyInputCipher(&g.cipher);
    freeInputEntryChain(cleanupQueue(&g.queue));
    destroyInputEntryPool(&g.pool);
    resetCoalescing();
    deleteMutex(&g.lock);
}

int inputStreamStart() {
    if (g.host.generation < 5) {
        g.tcpSocket =
            connectTcpSocket(&connectionState.remoteAddress, connectionState.remoteAddressLength,
                             INPUT_STREAM_TCP_PORT, TCP_CONNECT_TIMEOUT_SEC, isConnectionInterrupted);
        if (g.tcpSocket == PLT_INVALID_SOCKET) {
            return socketLastErrorOrGeneric();
        }
        setTcpNoDelay(g.tcpSocket);
    }

    // The start packet goes first, before any queueing call is accepted.
    if (g.sendStartPacket) {
        int result = queuePacket(CHANNEL_START, PACKET_RELIABLE, [](uint8_t* p) { writeStartPacket(p); });
        if (result != 0) {
            closeTcpSocket();
            return -1;
        }
    }
    g.senderDone.store(false);
    g.drainAbandoned.store(false);
    if (createThread("InputSend", inputSendThread, nullptr, &g.sendThread) != 0) {
        freeInputEntryChain(flushQueue(&g.queue));
        closeTcpSocket();
        return -1;
    }
    g.running.store(true);
    return 0;
}

void inputStreamStop() {
    g.running.store(false);
    while (g.callsInFlight.load() != 0) {
        std::this_thread::yield();
    }
    shutdownInputEntryPool(&g.pool);
    drainThenShutdownQueue(&g.queue);
    if (!waitForSenderToEnd()) {
        // The host takes no more input: what is still queued stays unsent, and a send blocked on the
        // full TCP connection returns once the socket is shut down.
        g.drainAbandoned.store(true);
        shutdownQueue(&g.queue);
        if (g.tcpSocket != PLT_INVALID_SOCKET) {
            shutdownSocket(g.tcpSocket);
        }
    }
    joinThread(&g.sendThread);
    closeTcpSocket();
}

// ---- Queueing calls ---------------------------------------------------------------------------------------

int ScQueueKeyboardEvent(int16_t keyCode, uint8_t keyAction, uint8_t modifiers, uint8_t keyFlags) {
    QueueingCall call;
    if (!call.running()) {
        return SC_ERR_NOT_RUNNING;
    }
    return queuePacket(CHANNEL_KEYBOARD, PACKET_RELIABLE, [&](uint8_t* p) {
        writeKeyboardPacket(p, g.host, keyAction, keyCode, modifiers, keyFlags);
    });
}

int ScQueueMouseButton(uint8_t action, uint8_t button) {
    QueueingCall call;
    if (!call.running()) {
        return SC_ERR_NOT_RUNNING;
    }
    return queuePacket(CHANNEL_MOUSE, PACKET_RELIABLE,
                       [&](uint8_t* p) { writeMouseButtonPacket(p, g.host, action, button); });
}

int ScQueueMouseMove(int16_t deltaX, int16_t deltaY) {
    QueueingCall call;
    if (!call.running()) {
        return SC_ERR_NOT_RUNNING;
    }
    if (deltaX == 0 && deltaY == 0) {
        return 0;
    }
    {
        PltLockGuard guard(&g.lock);
        g.merge.moveX += deltaX;
        g.merge.moveY += deltaY;
        if (g.merge.movePending) {
            return 0;
        }
        g.merge.movePending = true;
    }
    int result = -1;
    if (InputEntry* entry = takeEntry(InputEntryKind::RelativeMove, CHANNEL_MOUSE, PACKET_RELIABLE)) {
        writeRelativeMovePacket(entry->packet(), g.host);
        result = offerEntry(entry);
    }
    if (result != 0) {
        // Not queued: this move is taken back; moves merged meanwhile go with the next one.
        PltLockGuard guard(&g.lock);
        g.merge.moveX -= deltaX;
        g.merge.moveY -= deltaY;
        g.merge.movePending = false;
    }
    return result;
}

int ScQueueMousePosition(int16_t x, int16_t y, int16_t referenceWidth, int16_t referenceHeight) {
    QueueingCall call;
    if (!call.running()) {
        return SC_ERR_NOT_RUNNING;
    }
    {
        PltLockGuard guard(&g.lock);
        g.merge.positionX = x;
        g.merge.positionY = y;
        g.merge.referenceWidth = referenceWidth;
        g.merge.referenceHeight = referenceHeight;
        if (g.merge.positionPending) {
            return 0;
        }
        g.merge.positionPending = true;
    }
    int result = -1;
    if (InputEntry* entry = takeEntry(InputEntryKind::AbsolutePosition, CHANNEL_MOUSE, PACKET_RELIABLE)) {
        writeAbsolutePositionPacket(entry->packet());
        result = offerEntry(entry);
    }
    if (result != 0) {
        PltLockGuard guard(&g.lock);
        g.merge.positionPending = false;
    }
    return result;
}

int ScQueueHighResScroll(int16_t amount) {
    QueueingCall call;
    if (!call.running()) {
        return SC_ERR_NOT_RUNNING;
    }
    if (amount == 0) {
        return 0;
    }
    if (!g.notchAccumulation) {
        return queueVerticalScroll(amount);
    }
    int notches = 0;
    {
        PltLockGuard guard(&g.lock);
        int32_t& accumulator = g.merge.scrollAccumulator;
        if ((accumulator > 0 && amount < 0) || (accumulator < 0 && amount > 0)) {
            accumulator = 0;
        }
        accumulator += amount;
        notches = accumulator / SCROLL_NOTCH;
        accumulator -= notches * SCROLL_NOTCH;
    }
    const int16_t notch = notches > 0 ? SCROLL_NOTCH : -SCROLL_NOTCH;
    for (int i = std::abs(notches); i > 0; --i) {
        int result = queueVerticalScroll(notch);
        if (result != 0) {
            return result;
        }
    }
    return 0;
}

int ScQueueScroll(int8_t notches) {
    return ScQueueHighResScroll(static_cast<int16_t>(notches * SCROLL_NOTCH));
}

int ScQueueHighResHorizontalScroll(int16_t amount) {
    QueueingCall call;
    if (!call.running()) {
        return SC_ERR_NOT_RUNNING;
    }
    if (!g.host.extended) {
        return SC_ERR_UNSUPPORTED;
    }
    if (amount == 0) {
        return 0;
    }
    return queuePacket(CHANNEL_MOUSE, PACKET_RELIABLE,
                       [&](uint8_t* p) { writeHorizontalScrollPacket(p, amount); });
}

int ScQueueHorizontalScroll(int8_t notches) {
    return ScQueueHighResHorizontalScroll(static_cast<int16_t>(notches * SCROLL_NOTCH));
}

int ScQueueUtf8Text(const char* text, int length) {
    QueueingCall call;
    if (!call.running()) {
        return SC_ERR_NOT_RUNNING;
    }
    if (length < 0 || (text == nullptr && length > 0)) {
        return SC_ERR_INVALID_ARGUMENT;
    }
    size_t room = std::max(INPUT_PACKET_STANDARD_ROOM, INPUT_PACKET_HEADER_LENGTH + size_t(length));
    InputEntry* entry = takeEntry(InputEntryKind::Text, CHANNEL_KEYBOARD, PACKET_RELIABLE, room);
    if (entry == nullptr) {
        return -1;
    }
    writeTextPacket(entry->packet(), text, size_t(length));
    return offerEntry(entry);
}

int ScQueueControllerState(int16_t controllerNumber, int16_t activeGamepadMask, int buttonFlags,
                           uint8_t leftTrigger, uint8_t rightTrigger, int16_t leftStickX, int16_t leftStickY,
                           int16_t rightStickX, int16_t rightStickY) {
    QueueingCall call;
    if (!call.running()) {
        return SC_ERR_NOT_RUNNING;
    }
    const InputHostClass host = g.host;
    uint32_t buttons = static_cast<uint32_t>(buttonFlags);
    if (buttonFlags < 0) {
        buttons &= 0xFFFF;
    }
    uint16_t mask = static_cast<uint16_t>(activeGamepadMask);
    if (!host.extended) {
        mask &= 0x0F;
        if (buttons & PAD_FLAG_MISC) {
            buttons |= PAD_FLAG_GUIDE;
        }
    }
    // Masking keeps negative numbers inside the slot table too.
    const uint8_t slot = static_cast<uint8_t>(controllerNumber & (host.extended ? 0x0F : 0x03));
    const uint32_t comparable = host.extended ? buttons : (buttons & 0xFFFF);
    const ControllerAnalog analog{leftTrigger, rightTrigger, leftStickX,
                                  leftStickY,  rightStickX,  rightStickY};
    const bool mergeable = host.generation != 3;

    if (mergeable) {
        PltLockGuard guard(&g.lock);
        InputEntry* waiting = g.merge.controllerState[slot];
        if (waiting != nullptr && controllerStateButtons(waiting->packet(), host) == comparable) {
            setControllerAnalog(waiting->packet(), host, analog);
            return 0;
        }
    }
    InputEntry* entry = takeEntry(mergeable ? InputEntryKind::ControllerState : InputEntryKind::Packet,
                                  CHANNEL_CONTROLLER_BASE | slot, PACKET_RELIABLE);
    if (entry == nullptr) {
        return -1;
    }
    entry->controller = slot;
    writeControllerStatePacket(entry->packet(), host, slot, mask, buttons, analog);
    if (mergeable) {
        PltLockGuard guard(&g.lock);
        g.merge.controllerState[slot] = entry;
    }
    int result = offerQueue(&g.queue, entry, &entry->link);
    if (result == QUEUE_OK) {
        return 0;
    }
    if (mergeable) {
        PltLockGuard guard(&g.lock);
        if (g.merge.controllerState[slot] == entry) {
            g.merge.controllerState[slot] = nullptr;
        }
    }
    if (result == QUEUE_FULL) {
        coreLog("Input queue reached maximum size limit\n");
    }
    recycleInputEntry(&g.pool, entry);
    return result;
}

int ScQueueControllerArrival(uint8_t controllerNumber, uint16_t activeGamepadMask, uint8_t controllerType,
                             uint32_t supportedButtonFlags, uint16_t capabilities) {
    QueueingCall call;
    if (!call.running()) {
        return SC_ERR_NOT_RUNNING;
    }
    if (g.host.extended) {
        const uint8_t controller = controllerNumber & 0x0F;
        int result = queuePacket(CHANNEL_CONTROLLER_BASE | controller, PACKET_RELIABLE, [&](uint8_t* p) {
            writeControllerArrivalPacket(p, controller, controllerType, capabilities, supportedButtonFlags);
        });
        if (result != 0) {
            return result;
        }
    }
    return ScQueueControllerState(controllerNumber, static_cast<int16_t>(activeGamepadMask), 0, 0, 0, 0, 0, 0,
                                  0);
}

int ScQueueControllerBattery(uint8_t controllerNumber, uint8_t batteryState, uint8_t batteryPercentage) {
    QueueingCall call;
    if (!call.running()) {
        return SC_ERR_NOT_RUNNING;
    }
    if (!g.host.extended) {
        return SC_ERR_UNSUPPORTED;
    }
    const uint8_t controller = controllerNumber & 0x0F;
    return queuePacket(CHANNEL_CONTROLLER_BASE | controller, PACKET_RELIABLE, [&](uint8_t* p) {
        writeControllerBatteryPacket(p, controller, batteryState, batteryPercentage);
    });
}

int ScQueueControllerMotion(uint8_t controllerNumber, uint8_t motionType, float x, float y, float z) {
    QueueingCall call;
    if (!call.running()) {
        return SC_ERR_NOT_RUNNING;
    }
    if (motionType >= MOTION_TYPES) {
        return SC_ERR_INVALID_ARGUMENT;
    }
    if (!hostHasFeature(HOST_FEATURE_CONTROLLER_TOUCH)) {
        return SC_ERR_UNSUPPORTED;
    }
    const uint8_t controller = controllerNumber & 0x0F;
    {
        PltLockGuard guard(&g.lock);
        MotionSlot& slot = g.merge.motion[controller][motionType];
        slot.x = x;
        slot.y = y;
        slot.z = z;
        if (slot.queued) {
            return 0;
        }
        slot.queued = true;
    }
    int result = -1;
    if (InputEntry* entry =
            takeEntry(InputEntryKind::Motion, CHANNEL_MOTION_BASE | controller, PACKET_UNRELIABLE)) {
        entry->controller = controller;
        entry->motionType = motionType;
        writeControllerMotionPacket(entry->packet(), controller, motionType);
        result = offerEntry(entry);
    }
    if (result != 0) {
        PltLockGuard guard(&g.lock);
        g.merge.motion[controller][motionType].queued = false;
    }
    return result;
}

int ScQueueControllerTouch(uint8_t controllerNumber, uint8_t eventType, uint8_t touchpadIndex,
                           uint32_t pointerId, float x, float y, float pressure) {
    QueueingCall call;
    if (!call.running()) {
        return SC_ERR_NOT_RUNNING;
    }
    if (!hostHasFeature(HOST_FEATURE_CONTROLLER_TOUCH)) {
        return SC_ERR_UNSUPPORTED;
    }
    const uint8_t controller = controllerNumber & 0x0F;
    const uint8_t flags = isHoverOrMove(eventType) ? PACKET_UNRELIABLE : PACKET_RELIABLE;
    return queuePacket(CHANNEL_CONTROLLER_BASE | controller, flags, [&](uint8_t* p) {
        writeControllerTouchPacket(p, controller, eventType, touchpadIndex, pointerId, x, y, pressure);
    });
}

int ScQueuePenEvent(uint8_t eventType, uint8_t toolType, uint8_t penButtons, float x, float y,
                    float pressureOrDistance, float contactAreaMajor, float contactAreaMinor,
                    uint16_t rotation, uint8_t tilt) {
    QueueingCall call;
    if (!call.running()) {
        return SC_ERR_NOT_RUNNING;
    }
    if (!hostHasFeature(HOST_FEATURE_PEN_TOUCH)) {
        return SC_ERR_UNSUPPORTED;
    }
    const bool hoverOrMove = isHoverOrMove(eventType);
    uint8_t flags;
    {
        PltLockGuard guard(&g.lock);
        flags = hoverOrMove && penButtons == g.merge.previousPenButtons ? PACKET_UNRELIABLE : PACKET_RELIABLE;
        g.merge.previousPenButtons = penButtons;
    }
    InputEntry* entry =
        takeEntry(hoverOrMove ? InputEntryKind::PenMotion : InputEntryKind::Packet, CHANNEL_PEN, flags);
    if (entry == nullptr) {
        return -1;
    }
    entry->penEvent = eventType;
    entry->penButtons = penButtons;
    writePenPacket(entry->packet(), eventType, toolType, penButtons, x, y, pressureOrDistance,
                   contactAreaMajor, contactAreaMinor, rotation, tilt);
    return offerEntry(entry);
}

int ScQueueTouchEvent(uint8_t eventType, uint32_t pointerId, float x, float y, float pressureOrDistance,
                      float contactAreaMajor, float contactAreaMinor, uint16_t rotation) {
    QueueingCall call;
    if (!call.running()) {
        return SC_ERR_NOT_RUNNING;
    }
    if (!hostHasFeature(HOST_FEATURE_PEN_TOUCH)) {
        return SC_ERR_UNSUPPORTED;
    }
    const uint8_t flags = isHoverOrMove(eventType) ? PACKET_UNRELIABLE : PACKET_RELIABLE;
    return queuePacket(CHANNEL_TOUCH, flags, [&](uint8_t* p) {
        writeTouchPacket(p, eventType, pointerId, x, y, pressureOrDistance, contactAreaMajor,
                         contactAreaMinor, rotation);
    });
}
