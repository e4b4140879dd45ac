// Touch and pen. SDL2 cannot create a touch device, so the translator's touch-device queries are pointed
// at a scripted device; the events are SDL's own finger events.
#include "InputTranslatorFixture.h"

#include <cstring>
#include <thread>

namespace twtest {
namespace {

// The scripted queries ignore the id they are given, so this number only has to be the same in
// each event.
constexpr SDL_TouchID kDevice = 7;

// The queries below capture nothing and read these globals when called, so a test can change the
// device between two events.
SDL_TouchDeviceType g_type = SDL_TOUCH_DEVICE_DIRECT;
const char* g_name = "touchscreen";
std::vector<SDL_Finger> g_fingers;

const InputTranslator::TouchDeviceQueries kScripted = {
    [](SDL_TouchID) { return g_type; },
    [](SDL_TouchID) { return g_name; },
    [](SDL_TouchID) { return int(g_fingers.size()); },
    [](SDL_TouchID, int index) {
        // The pointer goes into the vector, so it holds only until the next finger lands or lifts;
        // an index past the end gives null.
        return index < int(g_fingers.size()) ? &g_fingers[size_t(index)] : nullptr;
    },
};

// CRC-16/X.25 (ISO 3309): reflected polynomial 0x1021, initial and final value 0xFFFF.
uint16_t crc16x25(const uint8_t* data, size_t length) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        // In the reflected form each byte enters at the low end and the register shifts right, so
        // bit 0 decides whether the polynomial is applied.
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            // 0x8408 is 0x1021 with its 16 bits in reverse order.
            crc = (crc & 1) != 0 ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
        }
    }
    // The complement is the final XOR with 0xFFFF; the cast drops the upper bits that integer
    // promotion set.
    return uint16_t(~crc);
}

class TouchTest : public InputTranslatorTest {
  protected:
    void SetUp() override {
        InputTranslatorTest::SetUp();
        // The globals outlive a test, and one test leaves a pen and an indirect device behind, so
        // each starts again from a direct touchscreen with no fingers down.
        g_type = SDL_TOUCH_DEVICE_DIRECT;
        g_name = "touchscreen";
        g_fingers.clear();
        InputTranslator::setTouchDeviceQueries(&kScripted);
    }
    void TearDown() override {
        // The base tears down first, while the scripted table is still installed.
        InputTranslatorTest::TearDown();
        InputTranslator::setTouchDeviceQueries(nullptr);
    }

    // A finger event; down and up keep the scripted finger list in step, as SDL does before delivering.
    void finger(Uint32 type, SDL_FingerID id, float x, float y, Uint32 timestamp, float dx = 0,
                float dy = 0) {
        // The finger joins the list before the handler runs, so a count taken while handling the
        // landing includes it. A motion leaves the list alone.
        if (type == SDL_FINGERDOWN) {
            g_fingers.push_back(SDL_Finger{id, x, y, 1.0f});
        }
        SDL_TouchFingerEvent event{};
        event.type = type;
        event.timestamp = timestamp;
        event.touchId = kDevice;
        event.fingerId = id;
        event.x = x;
        event.y = y;
        event.dx = dx;
        event.dy = dy;
        // Differs from the 1.0 in the finger list, so an expected 0.75 shows that the pressure
        // came from the event.
        event.pressure = 0.75f;
        // The lifted finger leaves the list before the handler runs, so lifting one of two fingers
        // leaves a count of one.
        if (type == SDL_FINGERUP) {
            for (auto it = g_fingers.begin(); it != g_fingers.end(); ++it) {
                if (it->id == id) {
                    g_fingers.erase(it);
                    break;
                }
            }
        }
        translator->handleTouchFingerEvent(&event);
    }

    static std::vector<std::string> names() {
        std::vector<std::string> result;
        for (const InputCall& call : RecordingInputCalls::calls()) {
            result.push_back(call.name);
        }
        return result;
    }

    // Matches only a call with exactly these two arguments, wherever it stands in the list.
    static bool hasButton(const std::vector<InputCall>& calls, int action, int button) {
        for (const InputCall& call : calls) {
            if (call.name == "button" && call.args == std::vector<double>{double(action), double(button)}) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(TouchTest, NativeTouchAndPenByTheDeviceName) {
    preferences->absoluteTouchMode = true;
    start();
    // Without this flag the same absolute mode yields mouse calls, as the emulated mouse tests
    // below expect.
    RecordingInputCalls::setHostFeatureFlags(HOST_FEATURE_PEN_TOUCH);
    finger(SDL_FINGERDOWN, 3, 0.5f, 0.5f, 1000);
    // Renaming the device in mid-gesture shows that the name is looked up again for later events:
    // finger 3 lands as touch and moves as pen.
    g_name = "pen";
    finger(SDL_FINGERMOTION, 3, 0.25f, 0.01f, 1010);
    // Indirect devices are not handled.
    g_type = SDL_TOUCH_DEVICE_INDIRECT_RELATIVE;
    finger(SDL_FINGERUP, 3, 0.25f, 0.5f, 1020);

    const auto calls = RecordingInputCalls::calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "touch");
    // The fractions used here are exact in binary, so the event's floats equal these doubles
    // without a tolerance.
    EXPECT_EQ(calls[0].args, (std::vector<double>{TOUCH_EVENT_DOWN, 3, 0.5, 0.5, 0.75, 0, 0, 0xFFFF}));
    EXPECT_EQ(calls[1].name, "pen");
    // y on the bar above the video clamps to its edge.
    EXPECT_EQ(calls[1].args,
              (std::vector<double>{TOUCH_EVENT_MOVE, TOOL_TYPE_PEN, 0, 0.25, 0.0, 0.75, 0, 0, 0xFFFF, 0xFF}));
}

TEST_F(TouchTest, PointerIdsAbove32BitsAreTheirCrc16) {
    // The largest 32-bit id is still passed through unchanged; the loop starts with the next value
    // up.
    EXPECT_EQ(InputTranslator::touchPointerId(0xFFFFFFFF), 0xFFFFFFFFu);
    // SDL_FingerID is signed, so -1 has all 64 bits set, yet a signed comparison would take it for
    // a small id.
    for (const SDL_FingerID id :
         {SDL_FingerID(0x100000000), SDL_FingerID(0x123456789ABCDEF0), SDL_FingerID(-1)}) {
        uint8_t bytes[sizeof id];
        // The checksum runs over all eight bytes in the machine's own order: on a little-endian
        // one, 0x100000000 is four zero bytes, 01, then three zero bytes.
        std::memcpy(bytes, &id, sizeof id);
        EXPECT_EQ(InputTranslator::touchPointerId(id), crc16x25(bytes, sizeof bytes)) << id;
    }
}

TEST_F(TouchTest, EmulatedMouseTapsAndDoubleTaps) {
    preferences->absoluteTouchMode = true;
    start();
    finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f, 10000);
    finger(SDL_FINGERUP, 1, 0.5f, 0.5f, 10050);
    // The landing sends the position and the left press. The lift sends the position again and
    // releases both buttons, the right one even though it was never pressed.
    EXPECT_EQ(names(), (std::vector<std::string>{"position", "button", "position", "button", "button"}));
    const auto first = RecordingInputCalls::calls();
    EXPECT_EQ(first[0].args, (std::vector<double>{640, 360, 1280, 720}));
    EXPECT_EQ(first[1].args, (std::vector<double>{BUTTON_ACTION_PRESS, BUTTON_LEFT}));
    EXPECT_EQ(first[3].args, (std::vector<double>{BUTTON_ACTION_RELEASE, BUTTON_LEFT}));
    EXPECT_EQ(first[4].args, (std::vector<double>{BUTTON_ACTION_RELEASE, BUTTON_RIGHT}));

    // A second tap near the first within 250 ms clicks at the first point: no new position.
    RecordingInputCalls::clear();
    // This is 200 ms after the first landing and 150 ms after its lift, so it is inside the window
    // by either measure.
    finger(SDL_FINGERDOWN, 2, 0.51f, 0.51f, 10200);
    EXPECT_EQ(names(), (std::vector<std::string>{"button"}));
    finger(SDL_FINGERUP, 2, 0.51f, 0.51f, 10250);

    // Too late: a new position.
    RecordingInputCalls::clear();
    // Same point as the second tap, but 400 ms after its landing and 350 ms after its lift, so
    // only time rules out a double tap.
    finger(SDL_FINGERDOWN, 3, 0.51f, 0.51f, 10600);
    EXPECT_EQ(names().front(), "position");
}

TEST_F(TouchTest, EmulatedMouseLongPressBecomesARightHold) {
    preferences->absoluteTouchMode = true;
    start();
    finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f, 10000);
    // No further event is sent: the right press has to come from real time passing, not from the
    // event timestamps.
    ASSERT_TRUE(RecordingInputCalls::waitFor([](const std::vector<InputCall>& calls) {
        return hasButton(calls, BUTTON_ACTION_PRESS, BUTTON_RIGHT);
    }));
    const auto calls = RecordingInputCalls::calls("button");
    // The left press of the landing, its release, then the right press: the left button is let go
    // before the right goes down.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].args, (std::vector<double>{BUTTON_ACTION_RELEASE, BUTTON_LEFT}));
    // The hold fires on another thread than the one that delivers the events.
    EXPECT_NE(calls[2].thread, std::this_thread::get_id());
    finger(SDL_FINGERUP, 1, 0.5f, 0.5f, 11000);
    EXPECT_TRUE(hasButton(RecordingInputCalls::calls(), BUTTON_ACTION_RELEASE, BUTTON_RIGHT));
}

TEST_F(TouchTest, TrackpadTapsAreShortClicks) {
    preferences->absoluteTouchMode = false;
    start();
    finger(SDL_FINGERMOTION, 1, 0.5f, 0.5f, 9990); // no such finger yet: ignored
    finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f, 10000);
    // This small move is sent to the host but leaves the tap alive; the 0.02 move in the last test
    // ends it.
    finger(SDL_FINGERMOTION, 1, 0.505f, 0.5f, 10010, 0.005f, 0.0f);
    finger(SDL_FINGERUP, 1, 0.505f, 0.5f, 10100);
    // The release may follow after the lift has been handled, so the test waits for it before
    // counting calls.
    ASSERT_TRUE(RecordingInputCalls::waitFor([](const std::vector<InputCall>& calls) {
        return hasButton(calls, BUTTON_ACTION_RELEASE, BUTTON_LEFT);
    }));
    const auto calls = RecordingInputCalls::calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].name, "move");
    EXPECT_EQ(calls[0].args, (std::vector<double>{9, 0})); // 1920 x 0.005, truncated
    EXPECT_EQ(calls[1].args, (std::vector<double>{BUTTON_ACTION_PRESS, BUTTON_LEFT}));

    // Two fingers: the second lifting within 250 ms of its landing is a right click.
    RecordingInputCalls::clear();
    finger(SDL_FINGERDOWN, 4, 0.5f, 0.5f, 20000);
    finger(SDL_FINGERDOWN, 5, 0.6f, 0.5f, 20050);
    // A third finger is ignored altogether.
    finger(SDL_FINGERDOWN, 6, 0.7f, 0.5f, 20060);
    finger(SDL_FINGERMOTION, 6, 0.9f, 0.5f, 20070, 0.2f, 0.0f);
    // Finger 5 landed at 20050, so it lifts after 50 ms, while finger 4 stays down.
    finger(SDL_FINGERUP, 5, 0.6f, 0.5f, 20100);
    ASSERT_TRUE(RecordingInputCalls::waitFor([](const std::vector<InputCall>& all) {
        return hasButton(all, BUTTON_ACTION_RELEASE, BUTTON_RIGHT);
    }));
    // Finger 6 moved by 0.2 of the width, so a "move" among the names would show that it was not
    // ignored.
    EXPECT_EQ(names(), (std::vector<std::string>{"button", "button"}));
    EXPECT_TRUE(hasButton(RecordingInputCalls::calls(), BUTTON_ACTION_PRESS, BUTTON_RIGHT));
}

TEST_F(TouchTest, TrackpadHoldDragsUntilTheFingerLifts) {
    preferences->absoluteTouchMode = false;
    start();
    finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f, 10000);
    // The finger neither moves nor lifts, so this left press can only come from the hold; the lift
    // then releases it at once, with no wait.
    ASSERT_TRUE(RecordingInputCalls::waitFor([](const std::vector<InputCall>& calls) {
        return hasButton(calls, BUTTON_ACTION_PRESS, BUTTON_LEFT);
    }));
    finger(SDL_FINGERUP, 1, 0.5f, 0.5f, 11000);
    EXPECT_TRUE(hasButton(RecordingInputCalls::calls(), BUTTON_ACTION_RELEASE, BUTTON_LEFT));
}

TEST_F(TouchTest, TrackpadMoveCancelsTheHold) {
    preferences->absoluteTouchMode = false;
    start();
    finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f, 10000);
    finger(SDL_FINGERMOTION, 1, 0.52f, 0.5f, 10010, 0.02f, 0.0f);
    // Well past the 650 ms hold: no press came; lifting is no tap either.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    // By its timestamp the lift comes 100 ms after the landing, as in the tap test, so only the
    // movement can explain the missing click.
    finger(SDL_FINGERUP, 1, 0.52f, 0.5f, 10100);
    EXPECT_TRUE(RecordingInputCalls::calls("button").empty());
}

} // namespace
} // namespace twtest
