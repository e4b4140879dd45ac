/*
 * Writes the session description as text: an origin header, a run of "a=" attribute lines, then
 * the timing and video lines. buildSdpOffer frames the text and buildAttributes fills the middle,
 * calling helpers that each add the lines for one topic according to the host's generation and
 * version. All of them read the shared connectionState, and some write their decisions back to it,
 * so the order matters: encryption is settled before the packet size and the generation 5 block,
 * which depend on it.
 */
#include "SdpOffer.h"

#include "connection/Connection.h"
#include "control/ControlStream.h"
#include "CoreLog.h"
#include "PlatformSockets.h"

#include <netinet/in.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// Video datagrams of generation-3 hosts carry this port in the description.
constexpr int GENERATION_3_VIDEO_PORT = 47996;

// The attribute lines of the description, in the order they are added.
class Attributes {
  public:
    // For example, add("x-nv-video[0].maxFPS", 60) appends "a=x-nv-video[0].maxFPS:60 \r\n", with
    // a space before the line end.
    void add(const char* name, const std::string& value) {
        m_text += "a=";
        m_text += name;
        m_text += ':';
        m_text += value;
        m_text += " \r\n";
    }
    // Integer arguments, a literal 0 included, reach this overload because an integer conversion
    // ranks above constructing a std::string, for which 0 would be a null pointer.
    void add(const char* name, long long value) { add(name, std::to_string(value)); }
    const std::string& text() const { return m_text; }

  private:
    std::string m_text;
};

// The flags that an extended host is told in "x-ss-general.encryptionEnabled": what it supports and the
// client asked for, plus what the host insists on against the client's choice.
uint32_t chooseEncryption() {
    const ConnectionState& c = connectionState;
    if (!isExtendedHost()) {
        return 0;
    }
    const uint32_t supported = c.hostEncryptionSupported;
    const uint32_t requested = c.hostEncryptionRequested;
    const int32_t mask = c.settings.encryptionMask;
    uint32_t enabled = 0;
    // Control encryption follows the host's support alone; the client's mask has no say in it,
    // unlike video and audio below.
    if (supported & ENCRYPTION_ENABLED_CONTROL) {
        enabled |= ENCRYPTION_ENABLED_CONTROL;
    }
    // With the video bit in supported, the client's mask turns it on quietly. With the mask bit
    // clear, the bit in requested still turns it on, with a log line; if requested lacks it too,
    // video stays unencrypted.
    if ((supported & ENCRYPTION_ENABLED_VIDEO) && (mask & ENCRYPT_VIDEO)) {
        enabled |= ENCRYPTION_ENABLED_VIDEO;
    } else if ((requested & ENCRYPTION_ENABLED_VIDEO) && !(mask & ENCRYPT_VIDEO)) {
        coreLog("Enabling video encryption by host request despite client opt-out. Performance may suffer!");
        enabled |= ENCRYPTION_ENABLED_VIDEO;
    }
    if ((supported & ENCRYPTION_ENABLED_AUDIO) && (mask & ENCRYPT_AUDIO)) {
        enabled |= ENCRYPTION_ENABLED_AUDIO;
    } else if ((requested & ENCRYPTION_ENABLED_AUDIO) && !(mask & ENCRYPT_AUDIO)) {
        coreLog(
            "Enabling audio encryption by host request despite client opt-out. Audio quality may suffer!");
        enabled |= ENCRYPTION_ENABLED_AUDIO;
    }
    return enabled;
}

// The bitrate the host is asked to encode at: 80 % of the stream's, 500 kbit/s less on a remote
// connection, at most 100000 kbit/s.
int encoderBitrateKbps() {
    const STREAM_SETTINGS& s = connectionState.settings;
    int bitrate = static_cast<int>(s.bitrateKbps * 0.8);
    // A remote 20000 kbit/s stream gives 16000, then 15500. The test keeps the result above zero:
    // 600 gives 480, which is left as it is. The cap comes last, so 200000 remote ends at 100000.
    if (s.remoteMode == REMOTE_MODE_REMOTE && bitrate > 500) {
        bitrate -= 500;
    }
    return std::min(bitrate, 100000);
}

int audioChannelMask() {
    // The mask is the upper 16 bits, so 0x003F0000 yields 0x3F. The & removes the sign bits that
    // shifting a negative value would bring in.
    return (connectionState.settings.audioConfiguration >> 16) & 0xFFFF;
}

// Settles audio quality and packet duration; generation 7 and later hosts are told the choice.
void chooseAudio(Attributes* a) {
    ConnectionState& c = connectionState;
    // Set before the early return, so hosts below generation 7 get these defaults, and values of
    // an earlier connection do not linger.
    c.highQualityAudio = false;
    c.audioPacketDuration = 5;
    if (hostGeneration() < 7) {
        return;
    }
    const int capabilities = c.audioCallbacks.capabilityFlags;
    const int bitrate = c.settings.bitrateKbps;
    // High quality needs all four: at least 15000 kbit/s, three or more channels, a layout offered
    // by the host and a renderer without the 10 ms flag. It therefore always goes with 5 ms
    // packets.
    if (bitrate < 15000 || audioChannelCount(connectionState.settings.audioConfiguration) < 3 ||
        !c.highQualityLayoutOffered || (capabilities & CAPABILITY_AUDIO_10MS)) {
        a->add("x-nv-audio.surround.AudioQuality", 0);
        // At 4000 kbit/s the low-bitrate flag is enough for 10 ms packets; at 10000 the packets
        // stay at 5 ms unless the renderer has the plain 10 ms flag.
        if ((capabilities & CAPABILITY_AUDIO_10MS) ||
            ((capabilities & CAPABILITY_AUDIO_10MS_LOW_BITRATE) && bitrate < 5000)) {
            c.audioPacketDuration = 10;
        }
    } else {
        a->add("x-nv-audio.surround.AudioQuality", 1);
        c.highQualityAudio = true;
    }
    // Sends the same field that was just stored, so the host is told the duration the client has
    // settled on.
    a->add("x-nv-aqos.packetDuration", c.audioPacketDuration);
}

// The quoted values are sent as literal text. Entry 0 gets a different rateControlMode from
// entries 1 to 3.
void addGeneration3Block(Attributes* a, const std::string& hostText) {
    a->add("x-nv-general.serverAddress", hostText);
    a->add("x-nv-general.featureFlags", "BwAA");
    for (int i = 0; i < 4; ++i) {
        a->add(("x-nv-video[" + std::to_string(i) + "].transferProtocol").c_str(), "AQAA");
    }
    a->add("x-nv-video[0].rateControlMode", "BAAA");
    for (int i = 1; i < 4; ++i) {
        a->add(("x-nv-video[" + std::to_string(i) + "].rateControlMode").c_str(), "BQAA");
    }
    a->add("x-nv-vqos[0].bw.flags", "14083");
    for (int i = 0; i < 4; ++i) {
        a->add(("x-nv-vqos[" + std::to_string(i) + "].videoQosMaxConsecutiveDrops").c_str(), 0);
    }
}

void addGeneration5Block(Attributes* a) {
    ConnectionState& c = connectionState;
    const STREAM_SETTINGS& s = c.settings;
    if (hostVersionAtLeast(7, 1, 431)) {
        // Either the client's mask or the flag settled by chooseEncryption turns audio encryption
        // on. This is the one place that sets audioEncryptionOn, so it stays false for hosts older
        // than 7.1.431.
        if ((s.encryptionMask & ENCRYPT_AUDIO) || (c.encryptionEnabled & ENCRYPTION_ENABLED_AUDIO)) {
            c.audioEncryptionOn = true;
            a->add("x-nv-general.featureFlags", 167);
        } else {
            a->add("x-nv-general.featureFlags", 135);
        }
        a->add("x-nv-general.useReliableUdp", 13);
        a->add("x-nv-vqos[0].fec.minRequiredFecPackets", 2);
        a->add("x-nv-vqos[0].bllFec.enable", 0);
    } else {
        a->add("x-nv-general.useReliableUdp", 1);
        a->add("x-nv-ri.useControlChannel", 1);
        // Both dimensions must reach the limit: 3840x2160 gets 5, while 2560x1440 and 3840x1600
        // get 20.
        a->add("x-nv-vqos[0].fec.repairPercent", s.width >= 3840 && s.height >= 2160 ? 5 : 20);
    }
    // One small dimension is enough: 1280x500 turns this on for a host of 7.1.446 or later,
    // 1280x720 does not.
    if (hostVersionAtLeast(7, 1, 446) && (s.width < 720 || s.height < 540)) {
        a->add("x-nv-vqos[0].drc.enable", 1);
        a->add("x-nv-vqos[0].drc.tableType", 2);
    } else {
        a->add("x-nv-vqos[0].drc.enable", 0);
    }
    a->add("x-nv-general.enableRecoveryMode", 0);
}

void addCodec(Attributes* a) {
    const int format = connectionState.negotiatedVideoFormat;
    // The tests run from AV1 through HEVC to the fallback, so a format with neither of the first
    // two bits is announced as 0. The AV1 branch sends no x-nv-clientSupportHevc line.
    if (format & VFMT_MASK_AV1) {
        a->add("x-nv-vqos[0].bitStreamFormat", 2);
    } else if (format & VFMT_MASK_HEVC) {
        a->add("x-nv-clientSupportHevc", 1);
        a->add("x-nv-vqos[0].bitStreamFormat", 1);
        if (!hostVersionAtLeast(7, 1, 408)) {
            coreLog("Disabling split encode for HEVC on older GFE version");
            a->add("x-nv-video[0].encoderFeatureSetting", 0);
        }
    } else {
        a->add("x-nv-clientSupportHevc", 0);
        a->add("x-nv-vqos[0].bitStreamFormat", 0);
    }
}

std::string buildAttributes(const std::string& hostText) {
    ConnectionState& c = connectionState;
    STREAM_SETTINGS& s = c.settings;
    const int generation = hostGeneration();
    Attributes a;

    // Comes first because the attribute below, the packet size and addGeneration5Block read
    // encryptionEnabled. audioEncryptionOn is cleared here since that block only ever sets it to
    // true.
    c.encryptionEnabled = chooseEncryption();
    c.audioEncryptionOn = false;
    if (isExtendedHost()) {
        a.add("x-tw-general.featureFlags", 3);
        a.add("x-ss-general.encryptionEnabled", c.encryptionEnabled);
        a.add("x-ss-video[0].chromaSamplingType", (c.negotiatedVideoFormat & VFMT_MASK_444) ? 1 : 0);
    }
    a.add("x-nv-video[0].clientViewportWd", s.width);
    a.add("x-nv-video[0].clientViewportHt", s.height);
    a.add("x-nv-video[0].maxFPS", s.fps);
    // Must stay ahead of the packetSize line, so that the host is told the lowered size; 1392, for
    // example, becomes 1360.
    if (c.encryptionEnabled & ENCRYPTION_ENABLED_VIDEO) {
        // Room for the encryption header in every video datagram.
        s.packetSize -= 32;
    }
    a.add("x-nv-video[0].packetSize", s.packetSize);
    a.add("x-nv-video[0].rateControlMode", 4);
    a.add("x-nv-video[0].timeoutLengthMs", 7000);
    a.add("x-nv-video[0].framesWithInvalidRefThreshold", 0);

    const int bitrate = encoderBitrateKbps();
    // Hosts below generation 5 take the limits under names without the Kbps suffix; the number is
    // the same in both branches.
    if (generation < 5) {
        if (s.remoteMode == REMOTE_MODE_REMOTE) {
            a.add("x-nv-video[0].averageBitrate", 4);
            a.add("x-nv-video[0].peakBitrate", 4);
        }
        a.add("x-nv-vqos[0].bw.minimumBitrate", bitrate);
        a.add("x-nv-vqos[0].bw.maximumBitrate", bitrate);
    } else {
        a.add("x-nv-video[0].initialBitrateKbps", bitrate);
        a.add("x-nv-video[0].initialPeakBitrateKbps", bitrate);
        a.add("x-nv-vqos[0].bw.minimumBitrateKbps", bitrate);
        a.add("x-nv-vqos[0].bw.maximumBitrateKbps", bitrate);
        if (isExtendedHost()) {
            // This is the client's full setting, before the reductions of encoderBitrateKbps: a
            // local 20000 is sent here as 20000 and above as 16000.
            a.add("x-tw-video.configuredBitrateKbps", s.bitrateKbps);
        }
    }

    a.add("x-nv-vqos[0].fec.enable", 1);
    a.add("x-nv-vqos[0].videoQualityScoreUpdateTime", 5000);
    const bool local = s.remoteMode == REMOTE_MODE_LOCAL;
    a.add("x-nv-vqos[0].qosTrafficType", local ? 5 : 0);
    a.add("x-nv-aqos.qosTrafficType", local ? 4 : 0);

    if (generation == 3) {
        addGeneration3Block(&a, hostText);
    } else if (generation == 4) {
        a.add("x-nv-general.serverAddress", "rtsp://" + hostText + ":" + std::to_string(c.rtspPort));
    } else if (generation >= 5) {
        addGeneration5Block(&a);
    }

    if (generation > 3) {
        // The slice count sits in the top 8 bits of the flags, so 0x04000000 means 4. The & 0xFF
        // drops sign bits from the shift, and 0, no preference given, is sent as 1.
        int slices = (c.videoCallbacks.capabilityFlags >> 24) & 0xFF;
        a.add("x-nv-video[0].videoEncoderSlicesPerFrame", slices != 0 ? slices : 1);
        addCodec(&a);
    }
    if (generation > 6) {
        a.add("x-nv-video[0].dynamicRangeMode", (c.negotiatedVideoFormat & VFMT_MASK_10BIT) ? 1 : 0);
        a.add("x-nv-video[0].maxNumReferenceFrames", decoderSupportsRfiForFormat() ? 0 : 1);
        a.add("x-nv-video[0].clientRefreshRateX100", s.clientRefreshRateX100);
    }
    if (generation > 3) {
        const int channels = audioChannelCount(connectionState.settings.audioConfiguration);
        a.add("x-nv-audio.surround.numChannels", channels);
        a.add("x-nv-audio.surround.channelMask", audioChannelMask());
        a.add("x-nv-audio.surround.enable", channels >= 3 ? 1 : 0);
    }
    // Called for every generation, even those that get no line from it, because it also sets the
    // packet duration and quality fields.
    chooseAudio(&a);
    if (generation > 6) {
        // The range takes the lowest bit and the colour space the bits above: space 1 with range 1
        // gives 3, space 2 with range 0 gives 4.
        a.add("x-nv-video[0].encoderCscMode", (s.colorSpace << 1) | s.colorRange);
    }
    return a.text();
}

} // namespace

char* buildSdpOffer(int clientVersionNumber, int* length) {
    const ConnectionState& c = connectionState;
    // INET6_ADDRSTRLEN already counts the terminator, so this leaves two characters beyond the
    // longest IPv6 text.
    char hostText[INET6_ADDRSTRLEN + 2];
    addressToText(&c.remoteAddress, hostText, sizeof(hostText));
    const char* family = c.remoteAddress.ss_family == AF_INET6 ? "IPv6" : "IPv4";
    try {
        std::string text = "v=0\r\no=android 0 " + std::to_string(clientVersionNumber) + " IN " + family +
                           " " + hostText + "\r\ns=NVIDIA Streaming Client\r\n";
        text += buildAttributes(hostText);
        // Only hosts below generation 4 get the fixed port; for the others videoPort must be known
        // before the description is built.
        const int videoPort = hostGeneration() < 4 ? GENERATION_3_VIDEO_PORT : c.videoPort;
        text += "t=0 0\r\nm=video " + std::to_string(videoPort) + "  \r\n";

        // Allocated with malloc because the text outlives the std::string and the caller releases
        // it with free; the extra byte takes the terminator copied from c_str().
        char* out = static_cast<char*>(malloc(text.size() + 1));
        if (out == nullptr) {
            return nullptr;
        }
        memcpy(out, text.c_str(), text.size() + 1);
        *length = static_cast<int>(text.size());
        // *length is written only on this path, so after a null result the caller's value is
        // unchanged.
        return out;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
