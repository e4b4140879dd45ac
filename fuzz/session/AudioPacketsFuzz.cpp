// Feeds the session's audio path, as the core's audio thread would, with packets of any bytes and
// length and with concealments, for every layout the core can hand over: the three standard ones and
// any the host describes with its digits. The renderer is a double that hands out buffers of the size
// the input asks for and checks every byte count submitted against the buffer it handed out.
//
// Input: one byte of set-up (bits 0-1: 2, 6 or 8 channels; bit 2: 10 ms packets; bit 3: 16-bit samples;
// bit 4: a layout from the next 2 + channels bytes, each taken modulo 10 as the host's digits), then
// records of [u8 control][u16 big-endian length][length bytes]. Control bit 0: a concealment (null data), bit
// 1: a concealment with data and length 0, bit 2: no buffer, bit 3: a buffer shorter by (control >> 4) + 1
// samples, bit 4 with bit 3 clear: a buffer longer by one sample, bit 5: the output fails, bit 6: mute.
#include "IAudioRenderer.h"
#include "NvComputer.h"
#include "Session.h"

#include <QCoreApplication>

#include <opus_multistream.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct Controls {
    bool noBuffer = false;
    int sizeChange = 0; // in samples
    bool fail = false;
};

class CheckingRenderer : public IAudioRenderer {
  public:
    CheckingRenderer(int format, int sampleSize, int samplesPerFrame, const Controls* controls)
        : format(format), sampleSize(sampleSize), samplesPerFrame(samplesPerFrame), controls(controls) {}
    ~CheckingRenderer() override { std::free(buffer); }

    bool prepareForPlayback(const OPUS_STREAM_LAYOUT*) override { return true; }

    void* audioBuffer(int* size) override {
        if (buffer != nullptr || *size != sampleSize * samplesPerFrame) {
            abort();
        }
        if (controls->noBuffer) {
            return nullptr;
        }
        handedOut = *size + controls->sizeChange * sampleSize;
        if (handedOut < 0) {
            handedOut = 0;
        }
        *size = handedOut;
        buffer = std::malloc(static_cast<size_t>(handedOut) + 1);
        return buffer;
    }

    bool submitAudio(int bytesWritten) override {
        if (buffer == nullptr || bytesWritten < 0 || bytesWritten > handedOut ||
            bytesWritten % sampleSize != 0) {
            abort();
        }
        std::free(buffer);
        buffer = nullptr;
        return !controls->fail;
    }

    int sampleFormat() override { return format; }

  private:
    const int format;
    const int sampleSize;
    const int samplesPerFrame;
    const Controls* controls;
    void* buffer = nullptr;
    int handedOut = 0;
};

// The layouts the core hands over for the standard configurations.
OPUS_STREAM_LAYOUT standardLayout(int channels) {
    OPUS_STREAM_LAYOUT layout{};
    layout.sampleRate = 48000;
    layout.channelCount = channels;
    static constexpr uint8_t kStereo[] = {0, 1};
    static constexpr uint8_t kSurround51[] = {0, 4, 1, 5, 2, 3};
    static constexpr uint8_t kSurround71[] = {0, 6, 1, 7, 2, 3, 4, 5};
    const uint8_t* mapping = channels == 2 ? kStereo : channels == 6 ? kSurround51 : kSurround71;
    layout.streamCount = channels == 2 ? 1 : channels == 6 ? 4 : 5;
    layout.coupledStreamCount = channels == 2 ? 1 : channels == 6 ? 2 : 3;
    std::memcpy(layout.mapping, mapping, static_cast<size_t>(channels));
    return layout;
}

void discardLog(void*, int, SDL_LogPriority, const char*) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Re-creation after a failed output asks for a backend by name; this one never opens.
    setenv("TW_AUDIO", "fuzz-none", 1);
    SDL_LogSetOutputFunction(discardLog, nullptr);
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    static const int kChannels[] = {2, 6, 8, 2};
    const int channels = kChannels[data[0] & 3];
    size_t at = 1;
    OPUS_STREAM_LAYOUT layout = standardLayout(channels);
    if (data[0] & 0x10) {
        if (size < at + 2 + static_cast<size_t>(channels)) {
            return 0;
        }
        layout.streamCount = data[at++] % 10;
        layout.coupledStreamCount = data[at++] % 10;
        for (int i = 0; i < channels; ++i) {
            layout.mapping[i] = static_cast<uint8_t>(data[at++] % 10);
        }
    }
    layout.samplesPerFrame = (data[0] & 4) ? 480 : 240;
    const int format = (data[0] & 8) ? 0 : 1;
    const int sampleSize = (format == 1 ? 4 : 2) * channels;

    int error = 0;
    OpusMSDecoder* decoder = opus_multistream_decoder_create(
        48000, channels, layout.streamCount, layout.coupledStreamCount, layout.mapping, &error);
    if (decoder == nullptr) {
        return 0; // createAudioDecoder refuses the layout the same way
    }

    static NvComputer computer;
    Session session(&computer, NvApp());
    Session::activeSession = &session;
    Controls controls;
    session.receivedAudioLayout = layout;
    session.activeAudioLayout = layout;
    session.opusDecoder = decoder;
    session.audioRenderer = new CheckingRenderer(format, sampleSize, layout.samplesPerFrame, &controls);
    session.samplingActive = true;

    while (at + 3 <= size) {
        const uint8_t control = data[at];
        const size_t length = size_t(data[at + 1]) << 8 | data[at + 2];
        at += 3;
        if (length > size - at) {
            break;
        }
        controls.noBuffer = (control & 0x04) != 0;
        controls.sizeChange = (control & 0x08) ? -((control >> 4) + 1) : (control & 0x10) ? 1 : 0;
        controls.fail = (control & 0x20) != 0;
        session.audioMuted = (control & 0x40) != 0;
        if (control & 0x01) {
            Session::audioSubmitPacket(nullptr, 0);
        } else if (control & 0x02) {
            Session::audioSubmitPacket(reinterpret_cast<const char*>(data + at), 0);
        } else {
            Session::audioSubmitPacket(reinterpret_cast<const char*>(data + at), static_cast<int>(length));
        }
        at += length;
    }

    Session::audioCleanup();
    Session::activeSession = nullptr;
    return 0;
}
