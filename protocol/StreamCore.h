// The public interface of the streaming protocol core: the records the caller fills, the callback tables
// through which the core reports, the constants they use, and the operations of the connection.
//
// The core runs one connection to a host at a time; its state is process-wide. Every operation returns 0
// or a negative error code unless stated otherwise. All records are owned by the caller; the core copies
// what it needs when a connection starts.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- Error and termination codes ----------------------------------------------------------------------
// 0 is success; as a termination code it means the host ended the session normally after video arrived.
// Positive values are socket or system errors (Winsock numbers) or name-resolution errors.

#define SC_ERR_GENERIC (-1)
#define SC_ERR_NOT_RUNNING (-2)
#define SC_ERR_INVALID_ARGUMENT (-3)
#define SC_ERR_NO_VIDEO_TRAFFIC (-100)
#define SC_ERR_NO_VIDEO_FRAME (-101)
#define SC_ERR_TERMINATED_BEFORE_VIDEO (-102)
#define SC_ERR_HOST_START_FAILURE (-103)
#define SC_ERR_HOST_ENCODER_FAILURE (-104)
#define SC_ERR_UNSUPPORTED (-5501)

// ---- Connection stages ---------------------------------------------------------------------------------

#define STAGE_NONE 0
#define STAGE_PLATFORM_INIT 1
#define STAGE_NAME_RESOLUTION 2
#define STAGE_AUDIO_STREAM_INIT 3
#define STAGE_RTSP_HANDSHAKE 4
#define STAGE_CONTROL_STREAM_INIT 5
#define STAGE_VIDEO_STREAM_INIT 6
#define STAGE_INPUT_STREAM_INIT 7
#define STAGE_CONTROL_STREAM_START 8
#define STAGE_VIDEO_STREAM_START 9
#define STAGE_AUDIO_STREAM_START 10
#define STAGE_INPUT_STREAM_START 11

// ---- Video formats -------------------------------------------------------------------------------------

#define VFMT_H264 0x0001
#define VFMT_H264_444 0x0004
#define VFMT_HEVC 0x0100
#define VFMT_HEVC_10BIT 0x0200
#define VFMT_HEVC_444 0x0400
#define VFMT_HEVC_444_10BIT 0x0800
#define VFMT_AV1 0x1000
#define VFMT_AV1_10BIT 0x2000
#define VFMT_AV1_444 0x4000
#define VFMT_AV1_444_10BIT 0x8000

#define VFMT_MASK_H264 0x000F
#define VFMT_MASK_HEVC 0x0F00
#define VFMT_MASK_AV1 0xF000
#define VFMT_MASK_10BIT 0xAA00
#define VFMT_MASK_444 0xCC04

// ---- Audio configurations ------------------------------------------------------------------------------
// Bits 0-7: the marker 0xCA; bits 8-15: the channel count (at most 8); bits 16-31: the channel mask.

#define AUDIO_LAYOUT_STEREO 0x000302CA
#define AUDIO_LAYOUT_5_1 0x003F06CA
#define AUDIO_LAYOUT_7_1 0x063F08CA

// ---- Stream encryption requests (STREAM_SETTINGS.encryptionMask) -----------------------------------------

#define ENCRYPT_AUDIO 0x01
#define ENCRYPT_VIDEO 0x02
#define ENCRYPT_ALL 0xFF

// ---- Renderer capabilities (capabilityFlags of the decoder and audio tables) -----------------------------

// Frames or packets are submitted on the receive thread; no VideoDec / AudioDec thread.
#define CAPABILITY_DIRECT_SUBMIT 0x01
// Reference-frame invalidation usable with H.264, HEVC, AV1 (decoder table).
#define CAPABILITY_RFI_H264 0x02
#define CAPABILITY_RFI_HEVC 0x04
#define CAPABILITY_RFI_AV1 0x40
// Always 10 ms audio packets and normal audio quality (audio table).
#define CAPABILITY_AUDIO_10MS 0x08
// 10 ms audio packets below 5000 kbit/s, else 5 ms (audio table).
#define CAPABILITY_AUDIO_10MS_LOW_BITRATE 0x10
// The renderer pulls decode units itself; submitDecodeUnit must then be null (decoder table).
#define CAPABILITY_PULL_RENDERER 0x20
// Bits 24-31 of the decoder's capabilityFlags carry the slice count sent to the host.

// ---- Decode units -------------------------------------------------------------------------------------

#define DECODE_STATUS_OK 0
#define DECODE_STATUS_NEED_IDR (-1)
#define DECODE_STATUS_DROPPED (-1000)

#define FRAME_TYPE_PREDICTED 0
#define FRAME_TYPE_IDR 1

#define FRAME_BUFFER_PICTURE 0
#define FRAME_BUFFER_SPS 1
#define FRAME_BUFFER_PPS 2
#define FRAME_BUFFER_VPS 3

// One link of a decode unit's buffer list, in stream order.
typedef struct FRAME_BUFFER_ENTRY {
    struct FRAME_BUFFER_ENTRY* next; // the following entry, or null
    char* data;
    int32_t length;      // bytes of data
    uint32_t bufferType; // FRAME_BUFFER_*
    void* allocation;    // what the core frees when the unit is completed; not for the consumer
} FRAME_BUFFER_ENTRY;

// One completed frame. Times are on the clock of ScGetTimeMicros.
typedef struct VIDEO_DECODE_UNIT {
    uint32_t frameNumber;
    int32_t frameType;              // FRAME_TYPE_*
    uint16_t hostProcessingLatency; // tenths of a millisecond; 0 when the host does not report it
    uint64_t receiveTimeUs;         // when the first packet's FEC block began to arrive
    uint64_t enqueueTimeUs;         // when the unit was completed
    uint64_t presentationTimeUs;
    uint32_t rtpTimestamp; // 90 kHz
    uint32_t totalLength;  // sum of the lengths of all buffer entries
    FRAME_BUFFER_ENTRY* bufferList;
    uint8_t hdrActive;
    uint8_t colorSpace;
    void* queueLink[3]; // used by the core's decode-unit queue; not for the consumer
} VIDEO_DECODE_UNIT;

// ---- Audio stream layout -------------------------------------------------------------------------------

typedef struct OPUS_STREAM_LAYOUT {
    int32_t sampleRate; // 48000
    int32_t channelCount;
    int32_t streamCount;
    int32_t coupledStreamCount;
    int32_t samplesPerFrame;
    uint8_t mapping[8];
} OPUS_STREAM_LAYOUT;

// ---- HDR metadata (13 u16 values, 26 bytes) ------------------------------------------------------------

typedef struct HDR_CHROMATICITY {
    uint16_t x; // units of 1/50000
    uint16_t y;
} HDR_CHROMATICITY;

typedef struct HDR_METADATA {
    HDR_CHROMATICITY displayPrimaries[3];
    HDR_CHROMATICITY whitePoint;
    uint16_t maxDisplayLuminance;       // cd/m^2
    uint16_t minDisplayLuminance;       // units of 1/10000 cd/m^2
    uint16_t maxContentLightLevel;      // cd/m^2
    uint16_t maxFrameAverageLightLevel; // cd/m^2
    uint16_t extraValue;                // passed through as the host sent it; not interpreted
} HDR_METADATA;

// ---- Host and stream description -----------------------------------------------------------------------

// Host codec-mode bits (SERVER_INFORMATION.serverCodecModeSupport), named after the format they pair with.
#define SCM_H264 0x00000001
#define SCM_HEVC 0x00000100
#define SCM_HEVC_10BIT 0x00000200
#define SCM_AV1 0x00010000
#define SCM_AV1_10BIT 0x00020000
#define SCM_H264_444 0x00040000
#define SCM_HEVC_444 0x00080000
#define SCM_HEVC_444_10BIT 0x00100000
#define SCM_AV1_444 0x00200000
#define SCM_AV1_444_10BIT 0x00400000

// Read only while ScStartConnection runs; the texts need to live only during that call.
typedef struct SERVER_INFORMATION {
    const char* hostAddress;         // host name or literal address (UTF-8); required
    const char* appVersionText;      // four dot-separated decimal numbers
    const char* hostSoftwareVersion; // may be null; not used by the core
    const char* rtspUrl;             // RTSP session URL of the launch request; may be null
    int32_t serverCodecModeSupport;  // SCM_* bits; must be nonzero
} SERVER_INFORMATION;

typedef struct STREAM_SETTINGS {
    int32_t width;
    int32_t height; // an odd value is rounded down to even
    int32_t fps;
    int32_t bitrateKbps;
    int32_t packetSize;         // maximum video payload per datagram; rounded toward zero to a multiple of 16
    int32_t remoteMode;         // 0 local network, 1 remote, 2 decided from the host's address
    int32_t audioConfiguration; // AUDIO_LAYOUT_* or an equivalent value
    int32_t videoFormats;       // VFMT_* bits the client can decode
    int32_t clientRefreshRateX100;
    int32_t colorSpace;
    int32_t colorRange;
    int32_t encryptionMask; // ENCRYPT_* bits
    uint8_t sessionAesKey[16];
    uint8_t sessionAesIv[16]; // the first 4 bytes, big-endian, are the key id of the launch request
} STREAM_SETTINGS;

// ---- Callback tables -----------------------------------------------------------------------------------
// A null slot gets a default that does nothing (setup and submitDecodeUnit return 0); ScStartConnection
// writes the defaults into the caller's table. A null table pointer selects a table of defaults.

typedef void (*ConnStageBeginCallback)(int stage);
typedef void (*ConnStageDoneCallback)(int stage);
typedef void (*ConnStageErrorCallback)(int stage, int error);
typedef void (*ConnConnectedCallback)(void);
typedef void (*ConnTerminatedCallback)(int error);
typedef void (*ConnLogCallback)(const char* format, ...);
typedef void (*ConnRumbleCallback)(uint16_t controller, uint16_t lowFreqMotor, uint16_t highFreqMotor);
typedef void (*ConnLinkQualityCallback)(int status); // 0 okay, 1 poor
typedef void (*ConnHdrModeChangeCallback)(bool enabled);
typedef void (*ConnTriggerRumbleCallback)(uint16_t controller, uint16_t leftTriggerMotor,
                                          uint16_t rightTriggerMotor);
typedef void (*ConnMotionReportRequestCallback)(uint16_t controller, uint8_t motionType,
                                                uint16_t reportRateHz);
typedef void (*ConnControllerLedCallback)(uint16_t controller, uint8_t red, uint8_t green, uint8_t blue);
// left and right point at 10 bytes each, valid during the call.
typedef void (*ConnAdaptiveTriggersCallback)(uint16_t controller, uint8_t eventFlags, uint8_t typeLeft,
                                             uint8_t typeRight, const uint8_t* left, const uint8_t* right);

// Stage callbacks and onConnected run on the thread of ScStartConnection; onLog on any core thread;
// the controller and HDR slots on the core's CtrlAsyncCb thread.
//
// onTerminated runs at most once per connection, on a detached core thread ("AsyncTerm") that nobody
// joins, so it may call ScStopConnection itself or wake a thread that does. The core keeps nothing of
// its own state on that thread: what it needs is copied when termination is reported. A delivery that
// was already on its way may still arrive while ScStopConnection runs, or just after it returned; once
// ScStopConnection (or ScInterruptConnection) has begun, no new delivery starts. The handler must
// therefore tolerate a call that overlaps the stop, and keep what it touches alive for that long.
typedef struct CONNECTION_CALLBACKS {
    ConnStageBeginCallback onStageBegin;
    ConnStageDoneCallback onStageDone;
    ConnStageErrorCallback onStageError;
    ConnConnectedCallback onConnected;
    ConnTerminatedCallback onTerminated;
    ConnLogCallback onLog;
    ConnRumbleCallback onRumble;
    ConnLinkQualityCallback onLinkQuality;
    ConnHdrModeChangeCallback onHdrModeChange;
    ConnTriggerRumbleCallback onTriggerRumble;
    ConnMotionReportRequestCallback onMotionReportRequest;
    ConnControllerLedCallback onControllerLed;
    ConnAdaptiveTriggersCallback onAdaptiveTriggers;
} CONNECTION_CALLBACKS;

// videoFormat is the one negotiated VFMT_* bit. A nonzero result fails the video stream start with that
// value, and nothing else of the table is called.
typedef int (*DecoderSetupCallback)(int videoFormat, int width, int height, int fps, void* context,
                                    int flags);
typedef void (*DecoderStartCallback)(void);
typedef void (*DecoderStopCallback)(void);
typedef void (*DecoderCleanupCallback)(void);
// Returns a DECODE_STATUS_* value. The unit and its buffers belong to the core.
typedef int (*DecoderSubmitDecodeUnitCallback)(VIDEO_DECODE_UNIT* decodeUnit);

typedef struct VIDEO_DECODER_CALLBACKS {
    DecoderSetupCallback setup;     // first, when the video stream starts
    DecoderStartCallback start;     // after the video socket exists, before the receive threads start
    DecoderStopCallback stop;       // when the stream stops, and when a start fails after start
    DecoderCleanupCallback cleanup; // last, also when a start failed after setup
    DecoderSubmitDecodeUnitCallback submitDecodeUnit; // null with CAPABILITY_PULL_RENDERER
    int32_t capabilityFlags;                          // CAPABILITY_* bits, slice count in bits 24-31
} VIDEO_DECODER_CALLBACKS;

// A nonzero result fails the audio stream start with that value.
typedef int (*AudioSetupCallback)(int audioConfiguration, const OPUS_STREAM_LAYOUT* layout, void* context,
                                  int flags);
typedef void (*AudioStartCallback)(void);
typedef void (*AudioStopCallback)(void);
typedef void (*AudioCleanupCallback)(void);
// One Opus packet, or (null, 0) for a lost one.
typedef void (*AudioSubmitPacketCallback)(const char* data, int length);

typedef struct AUDIO_OUTPUT_CALLBACKS {
    AudioSetupCallback setup;
    AudioStartCallback start; // before the AudioRecv thread starts
    AudioStopCallback stop;
    AudioCleanupCallback cleanup; // called last
    AudioSubmitPacketCallback submitAudioPacket;
    int32_t capabilityFlags; // CAPABILITY_* bits
} AUDIO_OUTPUT_CALLBACKS;

// ---- Port reachability flags ---------------------------------------------------------------------------

#define PORT_FLAG_TCP_47984 0x001
#define PORT_FLAG_TCP_47989 0x002
#define PORT_FLAG_TCP_48010 0x004
#define PORT_FLAG_UDP_47998 0x100
#define PORT_FLAG_UDP_47999 0x200
#define PORT_FLAG_UDP_48000 0x400
#define PORT_FLAG_UDP_48010 0x800
#define PORT_FLAGS_ALL 0xF07

// ---- Audio stream --------------------------------------------------------------------------------------

// The audio that waits for the renderer: the packets in the audio stream's queue times the packet
// duration, in ms; 0 when no audio stream exists. Callable from the renderer's thread at any time, also
// while the connection stops.
int ScGetPendingAudioDurationMs(void);

// ---- Network probes ------------------------------------------------------------------------------------
// Stand-alone probes that need no connection. Their log lines go to the onLog of the last
// ScStartConnection, if one ran. Both block the calling thread (a few seconds at most).

// The STUN server the application asks when its settings name no other. There is no public
// connection-test server: the application's setting must name one.
#define SC_STUN_SERVER_DEFAULT "stun.cloudflare.com"
#define SC_STUN_PORT_DEFAULT 3478
// The TCP port on which the connection-test server's addresses are tried.
#define SC_CONNECTION_TEST_LOOKUP_PORT 443

// Asks the STUN server (host name or literal, IPv4) for the client's public IPv4 address and writes it
// to wanAddress in network byte order. Returns 0; a positive resolver or socket error; -1 for a null
// argument; -2 when the server never answered (3 s, 3 requests); -3 for a truncated answer, a bad magic
// cookie or another transaction's answer; -4 for an answer that is no binding success; -5 for an
// attribute that runs past the answer or a malformed mapped address; -6 when the answer holds no
// XOR-MAPPED-ADDRESS. wanAddress is written only on success.
int ScQueryExternalAddress(const char* stunServer, uint16_t stunPort, uint32_t* wanAddress);

// The ports worth testing after a failed stage (STAGE_RTSP_HANDSHAKE: TCP 48010, UDP 48000, UDP 48010;
// STAGE_CONTROL_STREAM_START: UDP 47999) or a termination (SC_ERR_NO_VIDEO_TRAFFIC: UDP 47998 and
// 48000); 0 for any other.
uint32_t ScPortFlagsForStage(int stage);
uint32_t ScPortFlagsForTermination(int errorCode);

// The port of a PORT_FLAG_* bit index (0 for 0x001, ..., 11 for 0x800); 0 for an index without a port.
uint16_t ScPortForFlagBit(int bitIndex);

// Writes the ports of the flags as text, from bit 0 upward, e.g. "TCP 48010, UDP 48000" with separator
// ", " (no separator when null). Only whole entries are written: a buffer too small ends the text
// after the last entry that fits. No flags give an empty text; a null buffer or a size <= 0 is left
// alone.
void ScFormatPortFlags(uint32_t portFlags, const char* separator, char* outputBuffer, int outputBufferLength);

// Tests which of the ports in testPortFlags the connection-test server reaches: a TCP connect to each
// TCP port and a test datagram (sent three times) to each UDP port, which the server echoes, all within
// 3 seconds together. The server's addresses are tried with a TCP connect to referencePort (the
// application passes SC_CONNECTION_TEST_LOOKUP_PORT) and the first that connects is used. Returns the
// flags of the ports that did not answer, 0 when all did (or none was asked), -1 when the test could not
// run (no server name, resolution failed, no socket).
int ScTestPortReachability(const char* testServer, uint16_t referencePort, uint32_t testPortFlags);

// ---- Input constants -----------------------------------------------------------------------------------

#define KEY_ACTION_DOWN 0x03
#define KEY_ACTION_UP 0x04

#define MODIFIER_SHIFT 0x01
#define MODIFIER_CTRL 0x02
#define MODIFIER_ALT 0x04
#define MODIFIER_META 0x08
#define MODIFIER_EXTENDED_KEY 0x10

#define KEY_FLAG_NON_NORMALIZED 0x01

#define BUTTON_ACTION_PRESS 0x07
#define BUTTON_ACTION_RELEASE 0x08

#define BUTTON_LEFT 0x01
#define BUTTON_MIDDLE 0x02
#define BUTTON_RIGHT 0x03
#define BUTTON_X1 0x04
#define BUTTON_X2 0x05

#define TOUCH_EVENT_DOWN 0x01
#define TOUCH_EVENT_UP 0x02
#define TOUCH_EVENT_MOVE 0x03

#define TOOL_TYPE_PEN 0x01

#define HOST_FEATURE_PEN_TOUCH 0x01
#define HOST_FEATURE_CONTROLLER_TOUCH 0x02

#define CONTROLLER_TYPE_UNKNOWN 0x00
#define CONTROLLER_TYPE_XBOX 0x01
#define CONTROLLER_TYPE_PLAYSTATION 0x02
#define CONTROLLER_TYPE_NINTENDO 0x03
#define CONTROLLER_TYPE_VALVE 0x04

#define CONTROLLER_CAP_ANALOG_TRIGGERS 0x01
#define CONTROLLER_CAP_RUMBLE 0x02
#define CONTROLLER_CAP_TRIGGER_RUMBLE 0x04
#define CONTROLLER_CAP_TOUCHPAD 0x08
#define CONTROLLER_CAP_ACCEL 0x10
#define CONTROLLER_CAP_GYRO 0x20
#define CONTROLLER_CAP_BATTERY_STATE 0x40
#define CONTROLLER_CAP_RGB_LED 0x80
#define CONTROLLER_CAP_MULTI_TOUCHPAD 0x100

#define PAD_FLAG_UP 0x0001
#define PAD_FLAG_DOWN 0x0002
#define PAD_FLAG_LEFT 0x0004
#define PAD_FLAG_RIGHT 0x0008
#define PAD_FLAG_START 0x0010
#define PAD_FLAG_BACK 0x0020
#define PAD_FLAG_LS_CLICK 0x0040
#define PAD_FLAG_RS_CLICK 0x0080
#define PAD_FLAG_LB 0x0100
#define PAD_FLAG_RB 0x0200
#define PAD_FLAG_GUIDE 0x0400
#define PAD_FLAG_A 0x1000
#define PAD_FLAG_B 0x2000
#define PAD_FLAG_X 0x4000
#define PAD_FLAG_Y 0x8000
#define PAD_FLAG_PADDLE1 0x010000
#define PAD_FLAG_PADDLE2 0x020000
#define PAD_FLAG_PADDLE3 0x040000
#define PAD_FLAG_PADDLE4 0x080000
#define PAD_FLAG_TOUCHPAD 0x100000
#define PAD_FLAG_MISC 0x200000

#define BATTERY_STATE_UNKNOWN 0x00
#define BATTERY_STATE_ON_BATTERY 0x02
#define BATTERY_STATE_WIRED 0x03
#define BATTERY_PERCENTAGE_UNKNOWN 0xFF

#define MOTION_TYPE_ACCEL 0x01 // metres per second squared
#define MOTION_TYPE_GYRO 0x02  // degrees per second

// ---- Connection ----------------------------------------------------------------------------------------

// Brings a connection up through the eleven stages on the calling thread and blocks until it runs.
// Returns 0 when it runs; -1 for unusable records (no stage callback is called then); otherwise the error
// of the failed stage, after onStageError and after everything that had started was undone. The table
// pointers may be null; null slots of the caller's tables are filled with the defaults in place. The
// contexts and flags are handed to the decoder's and the audio renderer's setup. Must not run at the
// same time as ScStopConnection; the previous connection must have been stopped.
int ScStartConnection(SERVER_INFORMATION* serverInfo, STREAM_SETTINGS* streamSettings,
                      CONNECTION_CALLBACKS* connectionCallbacks, VIDEO_DECODER_CALLBACKS* videoCallbacks,
                      AUDIO_OUTPUT_CALLBACKS* audioCallbacks, void* decoderContext, int decoderFlags,
                      void* audioContext, int audioFlags);

// Undoes the completed stages in reverse order (stops first, then clean-ups) and blocks until done.
// Safe when nothing was started; a second call does nothing. Calls that overlap (say one from
// onTerminated and one from another thread of the application) are serialised: the later one waits
// until the first is done and then finds nothing left to undo. See CONNECTION_CALLBACKS about an
// onTerminated that is already on its way.
void ScStopConnection(void);

// Makes a running ScStartConnection give up its waits and return early; from then on no termination is
// delivered. Stops nothing itself: the caller still calls ScStopConnection. Callable from any thread;
// cleared by the next ScStartConnection.
void ScInterruptConnection(void);

// The name of a stage (STAGE_*); "unknown" for any other value. The text is static.
const char* ScGetStageName(int stage);

// "&corever=1": appended by the host client to its launch and resume requests.
const char* ScGetLaunchUrlQuerySuffix(void);

// Monotonic microseconds since the core's clock was first used.
uint64_t ScGetTimeMicros(void);

// Zeroes the whole record.
void ScInitStreamSettings(STREAM_SETTINGS* streamSettings);

// Zeroes a VIDEO_DECODER_CALLBACKS or an AUDIO_OUTPUT_CALLBACKS table (both have the same size).
void ScInitRendererCallbacks(void* callbacks);

// ---- Control stream ------------------------------------------------------------------------------------
// Callable from any thread, also while a connection ends.

// Asks the host for an IDR frame; pending reference-frame invalidation requests are dropped.
void ScRequestIdrFrame(void);

// The HDR mode the host last announced; it keeps its value until the next connection starts.
bool ScIsHdrModeActive(void);

// Copies the HDR metadata the host sent with its HDR mode. False (nothing copied) unless the host is an
// extended host and HDR mode is on.
bool ScGetHdrMetadata(HDR_METADATA* metadata);

// The control peer's smoothed round-trip time and its variance in ms. False unless the control stream
// runs over ENet and its peer is connected; either pointer may be null.
bool ScGetEstimatedRtt(uint32_t* estimatedRtt, uint32_t* estimatedRttVariance);

// The host's feature word (HOST_FEATURE_* bits) from the stream description; 0 when it gave none.
uint32_t ScGetHostFeatureFlags(void);

// ---- Input ---------------------------------------------------------------------------------------------
// Each call queues input for the core's sending thread and never waits for the network; any thread may
// call them, also while the connection stops. Results: 0 when queued (or merged into input still
// waiting, or when there is nothing to send); SC_ERR_NOT_RUNNING while the input stream is not running;
// -1 when no entry can be had (stopping, out of memory); 1 when the queue is shutting down; 2 when it is
// full (logged); SC_ERR_UNSUPPORTED when the host lacks the feature (see ScGetHostFeatureFlags);
// SC_ERR_INVALID_ARGUMENT for an argument out of range.

// keyCode: a Windows virtual-key code; action KEY_ACTION_*; modifiers MODIFIER_*; keyFlags KEY_FLAG_*
// (extended hosts only). Other hosts get the modifiers corrected for the left/right modifier keys and
// the Windows keys, without MODIFIER_EXTENDED_KEY.
int ScQueueKeyboardEvent(int16_t keyCode, uint8_t keyAction, uint8_t modifiers, uint8_t keyFlags);
// action BUTTON_ACTION_*; button BUTTON_*.
int ScQueueMouseButton(uint8_t action, uint8_t button);
// Relative motion; added to a move still waiting, so moves are never lost. (0, 0) does nothing.
int ScQueueMouseMove(int16_t deltaX, int16_t deltaY);
// A position within a rectangle of the reference size; replaces a position still waiting.
int ScQueueMousePosition(int16_t x, int16_t y, int16_t referenceWidth, int16_t referenceHeight);
// Vertical scroll in notches; the same as ScQueueHighResScroll(notches * 120).
int ScQueueScroll(int8_t notches);
// Vertical scroll, 120 per notch, positive away from the user; 0 does nothing. Non-extended hosts of
// version 7.1.409 and newer take only whole notches: amounts are collected (a change of direction starts
// over) and sent as packets of +-120.
int ScQueueHighResScroll(int16_t amount);
// Horizontal scroll in notches, positive to the right (extended hosts only); 0 does nothing.
int ScQueueHorizontalScroll(int8_t notches);
// Horizontal scroll, 120 per notch (extended hosts only); 0 does nothing.
int ScQueueHighResHorizontalScroll(int16_t amount);
// UTF-8 text of any length (copied). It is sent in pieces of whole characters; a byte that cannot start
// a character ends the text there. Null text with a nonzero length, or a negative length:
// SC_ERR_INVALID_ARGUMENT.
int ScQueueUtf8Text(const char* text, int length);
// controllerNumber: 0-15 on extended hosts, 0-3 on others (taken modulo). buttonFlags: PAD_FLAG_* bits
// (other hosts get the low 16 and PAD_FLAG_GUIDE for PAD_FLAG_MISC). A state that only changes the
// triggers and sticks of one still waiting replaces it.
int ScQueueControllerState(int16_t controllerNumber, int16_t activeGamepadMask, int buttonFlags,
                           uint8_t leftTrigger, uint8_t rightTrigger, int16_t leftStickX, int16_t leftStickY,
                           int16_t rightStickX, int16_t rightStickY);
// A controller came: extended hosts learn its type (CONTROLLER_TYPE_*), supported PAD_FLAG_* buttons and
// CONTROLLER_CAP_* capabilities; every host then gets a neutral state for it.
int ScQueueControllerArrival(uint8_t controllerNumber, uint16_t activeGamepadMask, uint8_t controllerType,
                             uint32_t supportedButtonFlags, uint16_t capabilities);
// BATTERY_STATE_*, percentage or BATTERY_PERCENTAGE_UNKNOWN (extended hosts only).
int ScQueueControllerBattery(uint8_t controllerNumber, uint8_t batteryState, uint8_t batteryPercentage);
// motionType MOTION_TYPE_* (above 2: SC_ERR_INVALID_ARGUMENT); needs HOST_FEATURE_CONTROLLER_TOUCH. The
// latest sample per controller and type replaces one still waiting.
int ScQueueControllerMotion(uint8_t controllerNumber, uint8_t motionType, float x, float y, float z);
// eventType TOUCH_EVENT_*; x, y 0.0-1.0 of the touchpad; needs HOST_FEATURE_CONTROLLER_TOUCH.
int ScQueueControllerTouch(uint8_t controllerNumber, uint8_t eventType, uint8_t touchpadIndex, uint32_t pointerId,
                           float x, float y, float pressure);
// eventType TOUCH_EVENT_*, toolType TOOL_TYPE_*; x, y 0.0-1.0 of the video; rotation 0xFFFF and tilt
// 0xFF when not measured. Needs HOST_FEATURE_PEN_TOUCH.
int ScQueuePenEvent(uint8_t eventType, uint8_t toolType, uint8_t penButtons, float x, float y,
                    float pressureOrDistance, float contactAreaMajor, float contactAreaMinor, uint16_t rotation,
                    uint8_t tilt);
// eventType TOUCH_EVENT_*; x, y 0.0-1.0 of the video; rotation 0xFFFF when not measured. Needs
// HOST_FEATURE_PEN_TOUCH.
int ScQueueTouchEvent(uint8_t eventType, uint32_t pointerId, float x, float y, float pressureOrDistance,
                      float contactAreaMajor, float contactAreaMinor, uint16_t rotation);

// ---- Taking decode units ------------------------------------------------------------------------------
// A completed frame waits in a queue of 15 units unless the decoder has CAPABILITY_DIRECT_SUBMIT. Without
// CAPABILITY_PULL_RENDERER the core's VideoDec thread takes the units and calls submitDecodeUnit; with it
// the renderer takes them itself with the two functions below. Callable from any thread at any time,
// also while the connection stops; before the video stream runs and once it stopped they return false.

typedef void* VIDEO_FRAME_HANDLE;

// Takes the next unit without waiting. False when none is queued or the stream has stopped. Both outputs
// receive the same unit, which stays the core's: hand it back with ScCompleteDecodeUnit.
bool ScPollNextDecodeUnit(VIDEO_FRAME_HANDLE* frameHandle, VIDEO_DECODE_UNIT** decodeUnit);

// Like ScPollNextDecodeUnit, but blocks until a unit arrives. False once the stream stops, and for each
// wait that ScInterruptDecodeUnitWait ends.
bool ScWaitForNextDecodeUnit(VIDEO_FRAME_HANDLE* frameHandle, VIDEO_DECODE_UNIT** decodeUnit);

// Wakes a thread blocked in ScWaitForNextDecodeUnit once; it returns false.
void ScInterruptDecodeUnitWait(void);

// Gives a unit back with the decoder's DECODE_STATUS_* result; required for every unit obtained.
// DECODE_STATUS_NEED_IDR drops every unit still queued and asks the host for an IDR frame; frames are
// then dropped until one arrives. The unit and its buffers are released.
void ScCompleteDecodeUnit(VIDEO_FRAME_HANDLE frameHandle, int drStatus);

#ifdef __cplusplus
}
#endif
