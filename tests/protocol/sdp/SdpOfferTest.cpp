/*
 * Fills the global connectionState, lets buildSdpOffer write an SDP text from it and checks both
 * the text and the values left in that state. An OfferSetup holds defaults, a case's adjust
 * function changes some of them, and build() applies the result before it calls the builder.
 * SdpGolden compares whole offers with fixture files, SdpChoices checks the settled encryption,
 * packet size and audio values, and SdpRows looks for single rows. Log messages arrive through the
 * sink that SetUp installs, so the last two can compare them as well.
 */
#include "sdp/SdpOffer.h"

#include "CallbackRecorder.h"
#include "connection/Connection.h"
#include "CoreLog.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

using twtest::CallbackRecorder;
using twtest::Slot;

namespace {

// Everything the offer reads, with the values of a GFE host 7.1.431 streaming 1920x1080 at 60 fps and
// 20000 kbit/s on the local network with stereo audio and H.264.
struct OfferSetup {
    // Kept as text because apply() runs it through parseAppVersion. A fourth part of -1 instead of
    // 0 marks the extended hosts; among the choice cases, encryptionEnabled becomes nonzero for
    // them alone.
    const char* appVersion = "7.1.431.0";
    // A colon in this text makes apply() fill in an IPv6 address; without one it is parsed as
    // IPv4.
    const char* host = "192.168.1.20";
    uint16_t rtspPort = 48010;
    uint16_t videoPort = 47998;
    int clientVersion = 14;
    // The structure starts zeroed, so fields not listed here stay 0. The client therefore wants no
    // encryption (encryptionMask 0) unless a case sets the mask.
    STREAM_SETTINGS settings = [] {
        STREAM_SETTINGS s{};
        s.width = 1920;
        s.height = 1080;
        s.fps = 60;
        s.bitrateKbps = 20000;
        s.packetSize = 1392;
        s.remoteMode = REMOTE_MODE_LOCAL;
        s.audioConfiguration = AUDIO_LAYOUT_STEREO;
        s.videoFormats = VFMT_H264 | VFMT_HEVC | VFMT_HEVC_10BIT | VFMT_AV1 | VFMT_AV1_444;
        s.colorSpace = 1;
        s.colorRange = 0;
        return s;
    }();
    // Cases choose the codec through this field and leave settings.videoFormats as it is.
    int negotiatedVideoFormat = VFMT_H264;
    // Combines flag bits with the number of slices per frame in the top byte: 8 << 24 is expected
    // to give videoEncoderSlicesPerFrame:8. An RFI bit counts only for the negotiated codec. With
    // H.264, CAPABILITY_RFI_H264 gives maxNumReferenceFrames:0, while the HEVC and AV1 bits leave
    // it at 1.
    int decoderCapabilities = 0;
    int audioCapabilities = 0;
    // In the choice cases bit 0x02 goes with video and 0x04 with audio. The supported bits decide
    // when the client wants encryption, the requested bits when it has opted out.
    uint32_t hostEncryptionSupported = 0;
    uint32_t hostEncryptionRequested = 0;
    // Necessary but not sufficient for high-quality audio: the choice cases also depend on the
    // bitrate and the host generation.
    bool highQualityLayoutOffered = false;
};

// Copies a setup into connectionState. It has to run before each buildSdpOffer call, since the
// state is global and still holds what the previous build left there. An ASSERT that fails in here
// leaves only this function, so the build would go on with fields partly set.
void apply(const OfferSetup& setup) {
    ConnectionState& c = connectionState;
    parseAppVersion(setup.appVersion, c.appVersion);
    // Copying the settings afresh also undoes the packet size that an earlier build lowered in
    // place, such as 1392 to 1360 with video encryption.
    c.settings = setup.settings;
    c.rtspPort = setup.rtspPort;
    c.videoPort = setup.videoPort;
    // Cleared first so that bytes of an earlier, longer IPv6 address do not remain behind an IPv4
    // one. The port inside the address stays 0; the ports are carried by rtspPort and videoPort.
    c.remoteAddress = {};
    if (strchr(setup.host, ':') != nullptr) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&c.remoteAddress);
        v6->sin6_family = AF_INET6;
        ASSERT_EQ(inet_pton(AF_INET6, setup.host, &v6->sin6_addr), 1);
        // The length has to go with the family, because the same storage serves both kinds of
        // address.
        c.remoteAddressLength = sizeof(sockaddr_in6);
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&c.remoteAddress);
        v4->sin_family = AF_INET;
        ASSERT_EQ(inet_pton(AF_INET, setup.host, &v4->sin_addr), 1);
        c.remoteAddressLength = sizeof(sockaddr_in);
    }
    c.negotiatedVideoFormat = setup.negotiatedVideoFormat;
    // Clearing both callback structures first means that the capability flags are the one thing
    // set in them.
    c.videoCallbacks = {};
    c.videoCallbacks.capabilityFlags = setup.decoderCapabilities;
    c.audioCallbacks = {};
    c.audioCallbacks.capabilityFlags = setup.audioCapabilities;
    c.hostEncryptionSupported = setup.hostEncryptionSupported;
    c.hostEncryptionRequested = setup.hostEncryptionRequested;
    c.highQualityLayoutOffered = setup.highQualityLayoutOffered;
    // Results of an earlier offer that this one must overwrite.
    c.encryptionEnabled = 0xFF;
    // The choice cases expect neither an encryption value of 0xFF nor a duration of -1, so a field
    // the builder skips shows up there. The two true values reveal a skipped field only in cases
    // that expect false.
    c.audioEncryptionOn = true;
    c.audioPacketDuration = -1;
    c.highQualityAudio = true;
}

// Common base of the offer tests. It resets the recorder and installs the log sink around a test
// and supplies build() and logs().
class SdpOffer : public ::testing::Test {
  protected:
    void SetUp() override {
        // The recorder is one shared instance, so it is emptied before the sink is set; otherwise
        // logs() would also return messages of an earlier test.
        CallbackRecorder::instance().reset();
        setCoreLogSink(CallbackRecorder::instance().connectionCallbacks().onLog);
    }
    // Detaches the sink, so that code running after this test no longer logs into the recorder.
    void TearDown() override { setCoreLogSink(nullptr); }

    // Applies the setup, builds the offer and returns it as a string. The values the builder
    // settled stay in connectionState, where a test can read them until the next build.
    static std::string build(const OfferSetup& setup) {
        apply(setup);
        int length = -1;
        char* text = buildSdpOffer(setup.clientVersion, &length);
        // GoogleTest allows ASSERT only in functions returning void, so a null text is reported
        // here and then handled by hand with an empty offer.
        EXPECT_NE(text, nullptr);
        if (text == nullptr) {
            return "";
        }
        EXPECT_EQ(text[length], '\0');
        // Copied by length before the C buffer is released, so the returned offer does not depend
        // on the buffer.
        std::string offer(text, static_cast<size_t>(length));
        free(text);
        return offer;
    }

    // Returns the recorded log texts in the order in which the recorder lists them, without their
    // other call data.
    static std::vector<std::string> logs() {
        std::vector<std::string> texts;
        for (const auto& call : CallbackRecorder::instance().calls(Slot::Log)) {
            texts.push_back(call.text);
        }
        return texts;
    }
};

// Opens in binary mode, so that the \r\n line ends reach the comparison unchanged. A file that
// cannot be opened is reported by name and yields an empty text, which then fails the comparison
// too.
std::string readFixture(const std::string& name) {
    std::ifstream file(std::string(TW_SDP_FIXTURE_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(file) << name;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// ---- golden offers -------------------------------------------------------------------------------------

struct GoldenCase {
    const char* fixture;
    // Changes a default OfferSetup into the one the fixture was written for; an empty function
    // keeps the defaults.
    std::function<void(OfferSetup&)> adjust;
};

// A std::function has no readable form, so the fixture name stands for the case in test output.
void PrintTo(const GoldenCase& c, std::ostream* os) {
    *os << c.fixture;
}

// SdpOffer already derives from ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class SdpGolden : public SdpOffer, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(SdpGolden, MatchesByteForByte) {
    OfferSetup setup;
    GetParam().adjust(setup);
    // Compares the complete text, so a changed value, blank or row order anywhere in the offer
    // breaks the matching case.
    EXPECT_EQ(build(setup), readFixture(GetParam().fixture));
}

// The cases spread over host generations 3, 4 and 7, local and remote streams, and bitrates from
// 5000 to 200000. A deliberate change to the offer text needs the affected fixtures changed along
// with it.
INSTANTIATE_TEST_SUITE_P(Offers, SdpGolden,
                         ::testing::Values(GoldenCase{"gen7.1.431-local-20000.sdp", [](OfferSetup&) {}},
                                           GoldenCase{"gen7.1.431-remote-20000.sdp",
                                                      [](OfferSetup& s) {
                                                          s.settings.remoteMode = REMOTE_MODE_REMOTE;
                                                      }},
                                           GoldenCase{"gen7.1.431-local-200000.sdp",
                                                      [](OfferSetup& s) { s.settings.bitrateKbps = 200000; }},
                                           GoldenCase{"gen7.1.431-remote-200000.sdp",
                                                      [](OfferSetup& s) {
                                                          s.settings.bitrateKbps = 200000;
                                                          s.settings.remoteMode = REMOTE_MODE_REMOTE;
                                                      }},
                                           GoldenCase{"gen7.1.431-surround51-high-quality.sdp",
                                                      [](OfferSetup& s) {
                                                          s.settings.audioConfiguration = AUDIO_LAYOUT_5_1;
                                                          // Offered at the default 20000 kbit/s.
                                                          // Surround51At10000 in the choice cases has the same
                                                          // layout and offer but half the bitrate, and expects
                                                          // no high-quality audio.
                                                          s.highQualityLayoutOffered = true;
                                                      }},
                                           GoldenCase{"gen7.1.431-surround51-10ms.sdp",
                                                      [](OfferSetup& s) {
                                                          s.settings.audioConfiguration = AUDIO_LAYOUT_5_1;
                                                          s.highQualityLayoutOffered = true;
                                                          s.audioCapabilities = CAPABILITY_AUDIO_10MS;
                                                      }},
                                           GoldenCase{"extended-video-encryption.sdp",
                                                      [](OfferSetup& s) {
                                                          // Combines an extended host with an IPv6 address.
                                                          // The client wants audio encryption, and video is
                                                          // requested by the host against the client's mask,
                                                          // so one offer exercises both ways of turning
                                                          // encryption on.
                                                          s.appVersion = "7.1.431.-1";
                                                          s.host = "2001:db8::1";
                                                          s.settings.width = 2560;
                                                          s.settings.height = 1440;
                                                          s.settings.fps = 144;
                                                          s.settings.bitrateKbps = 30000;
                                                          s.settings.encryptionMask = ENCRYPT_AUDIO;
                                                          s.hostEncryptionSupported = 0x07;
                                                          s.hostEncryptionRequested = 0x02;
                                                          s.negotiatedVideoFormat = VFMT_AV1_444;
                                                          // Matches the AV1 format negotiated above; the RFI
                                                          // bit of another codec would have no effect.
                                                          s.decoderCapabilities = CAPABILITY_RFI_AV1;
                                                      }},
                                           GoldenCase{"gen7.1.430.sdp",
                                                      [](OfferSetup& s) {
                                                          s.appVersion = "7.1.430.0";
                                                          // Exactly 3840x2160. The row case
                                                          // OldBlockRepairPercentNeedsBothDimensions uses the
                                                          // same version with 2159 lines, just below this
                                                          // size.
                                                          s.settings.width = 3840;
                                                          s.settings.height = 2160;
                                                          s.settings.fps = 120;
                                                          s.settings.bitrateKbps = 80000;
                                                          // Given in hundredths of a hertz: 120 Hz times 100
                                                          // is 12000, in step with the 120 fps above.
                                                          s.settings.clientRefreshRateX100 = 12000;
                                                          s.settings.colorSpace = 2;
                                                          s.settings.colorRange = 1;
                                                          s.negotiatedVideoFormat = VFMT_HEVC_10BIT;
                                                          // The HEVC RFI bit fits the negotiated 10-bit HEVC
                                                          // format, and the top byte asks for 4 slices per
                                                          // frame.
                                                          s.decoderCapabilities =
                                                              CAPABILITY_RFI_HEVC | (4 << 24);
                                                      }},
                                           GoldenCase{"gen4.sdp",
                                                      [](OfferSetup& s) {
                                                          s.appVersion = "4.0.0.0";
                                                          // The client version goes with the host generation:
                                                          // 11 here, 10 for generation 3 and the default 14
                                                          // for generation 7. It is passed to buildSdpOffer as
                                                          // an argument and not through connectionState.
                                                          s.clientVersion = 11;
                                                          s.settings.bitrateKbps = 10000;
                                                      }},
                                           GoldenCase{"gen3.sdp",
                                                      [](OfferSetup& s) {
                                                          s.appVersion = "3.20.4.14";
                                                          s.clientVersion = 10;
                                                          s.settings.width = 1280;
                                                          s.settings.height = 720;
                                                          s.settings.fps = 30;
                                                          s.settings.bitrateKbps = 5000;
                                                          s.settings.packetSize = 1024;
                                                          s.settings.remoteMode = REMOTE_MODE_REMOTE;
                                                      }}),
                         [](const auto& info) {
                             // GoogleTest accepts just letters, digits and underscores in a
                             // parameter name, so gen7.1.431-local-20000.sdp becomes
                             // gen7_1_431_local_20000. Two fixtures that differ only in
                             // punctuation would collide, and names have to be unique.
                             std::string name = info.param.fixture;
                             name = name.substr(0, name.find(".sdp"));
                             for (char& ch : name) {
                                 // The cast is needed because isalnum is undefined for negative
                                 // values, which a plain char may hold.
                                 if (!isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

// ---- what the offer settles for the streams ------------------------------------------------------------

struct ChoiceCase {
    const char* name;
    std::function<void(OfferSetup&)> adjust;
    // The exact bits expected after the build, not a yes or no: 0x07 is everything the host
    // supports, 0x01 what remains when the client wants neither video nor audio encrypted.
    uint32_t encryptionEnabled;
    // Not simply bit 0x04 of encryptionEnabled. GfeHostAudioMaskStillFlagsAudio expects true from
    // the client's audio mask although encryptionEnabled stays 0.
    bool audioEncryptionOn;
    // In these cases the size drops by 32, from 1392 to 1360, exactly when bit 0x02 is enabled;
    // 0x01 and 0x04 alone leave it unchanged.
    int packetSize;
    // Either 5 or 10; the longer duration needs a matching audio capability.
    int packetDuration;
    bool highQualityAudio;
    // The complete expected list in order, so an empty list means that the build may log nothing
    // at all.
    std::vector<std::string> logs;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class SdpChoices : public SdpOffer, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(SdpChoices, SettleEncryptionPacketSizeAndAudio) {
    const ChoiceCase& c = GetParam();
    OfferSetup setup;
    c.adjust(setup);
    // Has to run before the state checks below, because apply() first fills those fields with
    // leftovers and the builder then replaces them.
    std::string offer = build(setup);
    EXPECT_EQ(connectionState.encryptionEnabled, c.encryptionEnabled);
    EXPECT_EQ(connectionState.audioEncryptionOn, c.audioEncryptionOn);
    EXPECT_EQ(connectionState.settings.packetSize, c.packetSize);
    // The size is checked in the text as well as in the state, since the two must agree. The
    // trailing blank and \r\n keep 1392 from matching a longer number.
    EXPECT_NE(offer.find("a=x-nv-video[0].packetSize:" + std::to_string(c.packetSize) + " \r\n"),
              std::string::npos);
    EXPECT_EQ(connectionState.audioPacketDuration, c.packetDuration);
    EXPECT_EQ(connectionState.highQualityAudio, c.highQualityAudio);
    EXPECT_EQ(logs(), c.logs);
}

// This text and the next are compared whole with the recorded message, so a change of wording in
// the builder has to be repeated here.
const char* const kVideoByRequest =
    "Enabling video encryption by host request despite client opt-out. Performance may suffer!";
const char* const kAudioByRequest =
    "Enabling audio encryption by host request despite client opt-out. Audio quality may suffer!";

// Changes only the fourth version part of the default, from 0 to -1, so differences from the other
// cases come from the kind of host and not from a newer version.
void extendedHost(OfferSetup& s) {
    s.appVersion = "7.1.431.-1";
}

// Values after the function are, in order, the encryption bits, audio encryption, packet size,
// packet duration, high-quality audio and the log list.
INSTANTIATE_TEST_SUITE_P(
    Cases, SdpChoices,
    ::testing::Values(ChoiceCase{"GfeHostNeverEncrypts",
                                 [](OfferSetup& s) {
                                     // Supported and requested for everything, yet the fourth
                                     // version part is 0, so no bit may be enabled and no warning
                                     // logged.
                                     s.hostEncryptionSupported = 0x07;
                                     s.hostEncryptionRequested = 0x07;
                                     s.settings.encryptionMask = ENCRYPT_VIDEO;
                                 },
                                 0,
                                 false,
                                 1392,
                                 5,
                                 false,
                                 {}},
                      ChoiceCase{"GfeHostAudioMaskStillFlagsAudio",
                                 [](OfferSetup& s) { s.settings.encryptionMask = ENCRYPT_AUDIO; },
                                 0,
                                 true,
                                 1392,
                                 5,
                                 false,
                                 {}},
                      ChoiceCase{"ExtendedSupportedAndWanted",
                                 [](OfferSetup& s) {
                                     extendedHost(s);
                                     s.hostEncryptionSupported = 0x07;
                                     // Supported and wanted together: the three bits are on, and
                                     // no warning is due because the client asked for it.
                                     s.settings.encryptionMask = ENCRYPT_ALL;
                                 },
                                 0x07,
                                 true,
                                 1360,
                                 5,
                                 false,
                                 {}},
                      ChoiceCase{"ExtendedSupportedNotWanted",
                                 [](OfferSetup& s) {
                                     extendedHost(s);
                                     // The client's mask stays 0 and the host requests nothing, so
                                     // video and audio stay off and support alone leaves 0x01.
                                     s.hostEncryptionSupported = 0x07;
                                 },
                                 0x01,
                                 false,
                                 1392,
                                 5,
                                 false,
                                 {}},
                      ChoiceCase{"ExtendedRequestsVideoAgainstOptOut",
                                 [](OfferSetup& s) {
                                     extendedHost(s);
                                     s.hostEncryptionSupported = 0x02;
                                     // The client has not asked for video encryption, but the
                                     // request turns 0x02 on, which lowers the packet size and
                                     // logs the warning.
                                     s.hostEncryptionRequested = 0x02;
                                 },
                                 0x02,
                                 false,
                                 1360,
                                 5,
                                 false,
                                 {kVideoByRequest}},
                      ChoiceCase{"ExtendedRequestsAudioAgainstOptOut",
                                 [](OfferSetup& s) {
                                     extendedHost(s);
                                     // No support bits are set, so the request alone is expected
                                     // to turn on 0x04. The packet size stays, as this concerns
                                     // audio only.
                                     s.hostEncryptionRequested = 0x04;
                                 },
                                 0x04,
                                 true,
                                 1392,
                                 5,
                                 false,
                                 {kAudioByRequest}},
                      ChoiceCase{"ExtendedWantedButUnsupported",
                                 [](OfferSetup& s) {
                                     extendedHost(s);
                                     // With the client's mask set, support decides: none is
                                     // present, so the bits stay 0 despite the request, and no
                                     // warning appears because there was no opt-out. The audio
                                     // flag is still true from the mask.
                                     s.settings.encryptionMask = ENCRYPT_ALL;
                                     s.hostEncryptionRequested = 0x06;
                                 },
                                 0,
                                 true,
                                 1392,
                                 5,
                                 false,
                                 {}},
                      ChoiceCase{"Surround51At10000",
                                 [](OfferSetup& s) {
                                     s.settings.audioConfiguration = AUDIO_LAYOUT_5_1;
                                     // At 10000 kbit/s the offered layout is not enough for
                                     // high-quality audio, while Surround71HighQuality gets it at
                                     // the default 20000.
                                     s.settings.bitrateKbps = 10000;
                                     s.highQualityLayoutOffered = true;
                                 },
                                 0,
                                 false,
                                 1392,
                                 5,
                                 false,
                                 {}},
                      ChoiceCase{"Surround51At10000With10msAudio",
                                 [](OfferSetup& s) {
                                     s.settings.audioConfiguration = AUDIO_LAYOUT_5_1;
                                     s.settings.bitrateKbps = 10000;
                                     s.highQualityLayoutOffered = true;
                                     // The capability doubles the packet duration to 10 but does
                                     // not bring high-quality audio at this bitrate.
                                     s.audioCapabilities = CAPABILITY_AUDIO_10MS;
                                 },
                                 0,
                                 false,
                                 1392,
                                 10,
                                 false,
                                 {}},
                      ChoiceCase{"Surround71WithoutHighQualityLayout",
                                 [](OfferSetup& s) { s.settings.audioConfiguration = AUDIO_LAYOUT_7_1; },
                                 0,
                                 false,
                                 1392,
                                 5,
                                 false,
                                 {}},
                      ChoiceCase{"Surround71HighQuality",
                                 [](OfferSetup& s) {
                                     s.settings.audioConfiguration = AUDIO_LAYOUT_7_1;
                                     // Together with the default 20000 kbit/s this gives
                                     // high-quality audio; the preceding case has the same bitrate
                                     // without the offer and expects false.
                                     s.highQualityLayoutOffered = true;
                                 },
                                 0,
                                 false,
                                 1392,
                                 5,
                                 true,
                                 {}},
                      ChoiceCase{"LowBitrate10msBelow5000",
                                 [](OfferSetup& s) {
                                     // The low-bitrate capability applies strictly below 5000:
                                     // 4999 gives 10, and the next case, at exactly 5000, gives 5.
                                     s.settings.bitrateKbps = 4999;
                                     s.audioCapabilities = CAPABILITY_AUDIO_10MS_LOW_BITRATE;
                                 },
                                 0,
                                 false,
                                 1392,
                                 10,
                                 false,
                                 {}},
                      ChoiceCase{"LowBitrate10msAt5000",
                                 [](OfferSetup& s) {
                                     s.settings.bitrateKbps = 5000;
                                     s.audioCapabilities = CAPABILITY_AUDIO_10MS_LOW_BITRATE;
                                 },
                                 0,
                                 false,
                                 1392,
                                 5,
                                 false,
                                 {}},
                      ChoiceCase{"Generation6IgnoresAudioCapabilities",
                                 [](OfferSetup& s) {
                                     // Generation 6 takes neither the 10 ms capability nor the
                                     // high-quality layout into account. The duration still has to
                                     // be set to 5, replacing the -1 from apply().
                                     s.appVersion = "6.0.0.0";
                                     s.settings.audioConfiguration = AUDIO_LAYOUT_5_1;
                                     s.highQualityLayoutOffered = true;
                                     s.audioCapabilities = CAPABILITY_AUDIO_10MS;
                                 },
                                 0,
                                 false,
                                 1392,
                                 5,
                                 false,
                                 {}}),
    [](const auto& info) { return info.param.name; });

// ---- rows that depend on version, size and format ------------------------------------------------------

struct RowCase {
    const char* name;
    std::function<void(OfferSetup&)> adjust;
    // Complete rows without the leading "a=" and the trailing blank, which the test adds.
    std::vector<std::string> present;
    // Beginnings of rows, so "x-tw-" rules out a whole family and a name without a value rules out
    // that row with whatever value.
    std::vector<std::string> absent;
    std::vector<std::string> logs;
};

void PrintTo(const RowCase& c, std::ostream* os) {
    *os << c.name;
}

class SdpRows : public SdpOffer, public ::testing::WithParamInterface<RowCase> {};

TEST_P(SdpRows, AppearWhenTheirConditionHolds) {
    const RowCase& c = GetParam();
    OfferSetup setup;
    c.adjust(setup);
    std::string offer = build(setup);
    for (const std::string& row : c.present) {
        // Anchored at both ends, so that a value such as 1 does not match 16. The whole offer is
        // added to the failure output, because the missing row may be there with another value.
        EXPECT_NE(offer.find("\r\na=" + row + " \r\n"), std::string::npos) << row << "\n" << offer;
    }
    for (const std::string& row : c.absent) {
        // Left open at the end, unlike the search above, so that a prefix is enough to find an
        // unwanted row.
        EXPECT_EQ(offer.find("\r\na=" + row), std::string::npos) << row << "\n" << offer;
    }
    EXPECT_EQ(logs(), c.logs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SdpRows,
    ::testing::Values(
        RowCase{"DrcForSmallStreamsOn7_1_446",
                [](OfferSetup& s) {
                    s.appVersion = "7.1.446.0";
                    // Only the width is small, as 1080 is the default height, yet this is expected
                    // to enable DRC and add its table row.
                    s.settings.width = 640;
                    s.settings.height = 1080;
                },
                {"x-nv-vqos[0].drc.enable:1", "x-nv-vqos[0].drc.tableType:2"},
                {"x-nv-vqos[0].drc.enable:0"},
                {}},
        RowCase{"NoDrcBelow7_1_446",
                [](OfferSetup& s) {
                    // One version below 7.1.446: even with 480 lines, DRC is written as 0 and the
                    // table row is left out.
                    s.appVersion = "7.1.445.0";
                    s.settings.height = 480;
                },
                {"x-nv-vqos[0].drc.enable:0"},
                {"x-nv-vqos[0].drc.tableType"},
                {}},
        RowCase{"HevcOnHostsBefore7_1_408",
                [](OfferSetup& s) {
                    // One version below 7.1.408, where HEVC sets encoderFeatureSetting to 0 and
                    // has to be announced in the log.
                    s.appVersion = "7.1.407.0";
                    s.negotiatedVideoFormat = VFMT_HEVC;
                },
                {"x-nv-clientSupportHevc:1", "x-nv-vqos[0].bitStreamFormat:1",
                 "x-nv-video[0].encoderFeatureSetting:0", "x-nv-general.useReliableUdp:1",
                 "x-nv-vqos[0].fec.repairPercent:20"},
                {},
                {"Disabling split encode for HEVC on older GFE version"}},
        RowCase{"OldBlockRepairPercentNeedsBothDimensions",
                [](OfferSetup& s) {
                    s.appVersion = "7.1.430.0";
                    s.settings.width = 3840;
                    // One line short of 2160, so a width of 3840 alone must not change the repair
                    // percentage from 20.
                    s.settings.height = 2159;
                },
                {"x-nv-vqos[0].fec.repairPercent:20"},
                {},
                {}},
        RowCase{"SlicesAndRfiFromTheDecoder",
                [](OfferSetup& s) { s.decoderCapabilities = CAPABILITY_RFI_H264 | (8 << 24); },
                {"x-nv-video[0].videoEncoderSlicesPerFrame:8", "x-nv-video[0].maxNumReferenceFrames:0"},
                {},
                {}},
        RowCase{"RfiBitOfAnotherCodecDoesNotCount",
                [](OfferSetup& s) { s.decoderCapabilities = CAPABILITY_RFI_HEVC | CAPABILITY_RFI_AV1; },
                {"x-nv-video[0].maxNumReferenceFrames:1"},
                {},
                {}},
        RowCase{"ExtendedHostChroma420",
                [](OfferSetup& s) {
                    s.appVersion = "7.1.431.-1";
                    // A 10-bit format without 4:4:4, so dynamicRangeMode is 1 while
                    // chromaSamplingType stays 0. The configured bitrate row carries the full
                    // 20000, not the reduced 16000 of initialBitrateKbps.
                    s.negotiatedVideoFormat = VFMT_HEVC_10BIT;
                },
                {"x-ss-video[0].chromaSamplingType:0", "x-nv-video[0].dynamicRangeMode:1",
                 "x-tw-video.configuredBitrateKbps:20000"},
                {},
                {}},
        RowCase{"Generation5UsesKbpsRowsWithoutGeneration7Rows",
                [](OfferSetup& s) { s.appVersion = "5.0.0.0"; },
                {"x-nv-video[0].initialBitrateKbps:16000", "x-nv-audio.surround.numChannels:2"},
                {"x-nv-video[0].dynamicRangeMode", "x-nv-audio.surround.AudioQuality",
                 "x-nv-aqos.packetDuration", "x-nv-video[0].encoderCscMode", "x-tw-"},
                {}},
        RowCase{"Generation4RemoteBitrateRows",
                [](OfferSetup& s) {
                    s.appVersion = "4.0.0.0";
                    s.settings.remoteMode = REMOTE_MODE_REMOTE;
                    // 80 percent of 500 is 400. This is too little for the remote deduction of
                    // 500, so minimumBitrate stays at 400 instead of going negative.
                    s.settings.bitrateKbps = 500;
                },
                {"x-nv-video[0].averageBitrate:4", "x-nv-vqos[0].bw.minimumBitrate:400"},
                {},
                {}},
        RowCase{"Generation4ServerAddressBracketsIpv6",
                [](OfferSetup& s) {
                    s.appVersion = "4.0.0.0";
                    s.host = "2001:db8::20";
                    // Differs from the default 48010, which shows that the address row takes the
                    // port from the setup. The brackets keep the colons of the address apart from
                    // the one before the port.
                    s.rtspPort = 50010;
                },
                {"x-nv-general.serverAddress:rtsp://[2001:db8::20]:50010"},
                {},
                {}}),
    [](const auto& info) { return info.param.name; });

// The bitrate is cut to 80 percent with the fraction dropped, a remote stream loses another 500 if
// more than 500 is left, and the result is capped at 100000. So 625 gives 500 and stays, while 627
// gives 501 and ends at 1. Remote 200000 gives 160000, then 159500, then the cap of 100000; a
// deduction after the cap would leave 99500.
TEST_F(SdpOffer, RemoteBitrateFormula) {
    const struct {
        int bitrateKbps;
        int remoteMode;
        int expected;
    } cases[] = {
        {20000, REMOTE_MODE_LOCAL, 16000},   {20000, REMOTE_MODE_REMOTE, 15500},
        {200000, REMOTE_MODE_LOCAL, 100000}, {200000, REMOTE_MODE_REMOTE, 100000},
        {625, REMOTE_MODE_REMOTE, 500},      {627, REMOTE_MODE_REMOTE, 1},
        {1001, REMOTE_MODE_LOCAL, 800},      {125001, REMOTE_MODE_REMOTE, 99500},
    };
    for (const auto& c : cases) {
        // A fresh setup per round keeps the rest at the defaults, so bitrate and remote mode are
        // the only differences between rounds.
        OfferSetup setup;
        setup.settings.bitrateKbps = c.bitrateKbps;
        setup.settings.remoteMode = c.remoteMode;
        std::string offer = build(setup);
        EXPECT_NE(offer.find("a=x-nv-video[0].initialBitrateKbps:" + std::to_string(c.expected) + " \r\n"),
                  std::string::npos)
            << c.bitrateKbps << " kbit/s, remote mode " << c.remoteMode;
    }
}

} // namespace
