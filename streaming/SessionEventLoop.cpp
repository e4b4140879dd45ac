// The session's event loop on the GUI thread: the stream window, the SDL events for the input handler,
// the decoder's creation and re-creation, the events that the core callbacks and the pacer post, and the
// Qt events pumped in between.
#include "Session.h"

#include "DisplayGeometry.h"
#include "FFmpegVideoDecoder.h"
#include "InputTranslator.h"
#include "LogWriter.h"
#include "SessionUserEvent.h"

#include "ffmpeg-renderers/IFFmpegRenderer.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeySequence>
#include <QOpenGLContext>

#include <cstring>

namespace {

// While the menu is closed, Qt's turn falls due every 100 ms, but the loop may be asleep in its
// 150 ms wait. With no SDL events, a turn at 0 is therefore followed by one at about 150, not 100.
constexpr Uint32 kQtPumpIntervalMs = 100;
constexpr int kQtPumpMaxMs = 2;
// An open menu gets a Qt turn in every pass, so this short wait sets its pace: at most about 125
// turns a second (1000 / 8) while no SDL events arrive.
constexpr Uint32 kMenuWaitMs = 8;
constexpr Uint32 kIdleWaitMs = 150;
// Both times count from the start of the loop, so a diagnostic run samples from 2 s to 14 s, about
// 12 s in all.
constexpr Uint32 kSamplingStartMs = 2000;
constexpr Uint32 kDiagnosticLengthMs = 14000;

bool isEglfs() {
    return QGuiApplication::platformName() == QLatin1String("eglfs");
}

// The held SDL modifiers as Qt's.
int qtModifiers(Uint16 mod) {
    // Each KMOD mask covers the left and the right key. Caps Lock and Num Lock are left out, so
    // they cannot spoil the exact comparison in handleMenuShortcut.
    int modifiers = 0;
    if (mod & KMOD_CTRL) {
        modifiers |= Qt::ControlModifier;
    }
    if (mod & KMOD_ALT) {
        modifiers |= Qt::AltModifier;
    }
    if (mod & KMOD_SHIFT) {
        modifiers |= Qt::ShiftModifier;
    }
    if (mod & KMOD_GUI) {
        modifiers |= Qt::MetaModifier;
    }
    return modifiers;
}

// The signed difference survives the wrap of the 32-bit tick counter. With when 0x00000010 and now
// 0xFFFFFFF0 the difference is 32, so the time is not yet reached, where a plain when <= now would
// say it was. The two times must lie less than 2^31 ms (about 24 days) apart.
bool ticksReached(Uint32 when, Uint32 now) {
    return static_cast<Sint32>(when - now) <= 0;
}

} // namespace

// On success the caller owns *decoder and must delete it; on failure *decoder is null and the
// candidate is already freed. The old value of *decoder is overwritten without being deleted, so
// recreateDecoder deletes its decoder first.
bool Session::createDecoder(StreamingPreferences::VideoDecoderSelection selection,
                            StreamingPreferences::RendererSelection renderer, SDL_Window* window, int videoFormat,
                            int width, int height, int frameRate, bool vsync, bool framePacing, bool probeOnly,
                            IVideoDecoder** decoder) {
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "V-sync %s", vsync ? "enabled" : "disabled");
    DECODER_PARAMETERS params{};
    params.window = window;
    params.decoderSelection = selection;
    params.rendererSelection = renderer;
    params.videoFormat = videoFormat;
    params.width = width;
    params.height = height;
    params.frameRate = frameRate;
    params.vsyncEnabled = vsync;
    params.framePacingEnabled = framePacing;
    params.probeOnly = probeOnly;
    auto* candidate = new FFmpegVideoDecoder(probeOnly);
    if (candidate->initialize(&params)) {
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "FFmpeg-based video decoder chosen");
        *decoder = candidate;
        return true;
    }
    SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Unable to load FFmpeg decoder");
    delete candidate;
    *decoder = nullptr;
    return false;
}

void Session::startWindowEventFlush() {
    // Pumping first moves the window events still waiting in the system into the queue, ahead of
    // the marker. Without it they would arrive behind the marker and be taken for new ones.
    SDL_PumpEvents();
    // A count, not a flag, because flushes can overlap: with two markers queued, the first brings
    // it from 2 to 1 and events are still dropped until the second is handled.
    flushingWindowEvents.fetch_add(1);
    SDL_Event marker{};
    marker.type = SDL_USEREVENT;
    marker.user.code = SUE_FLUSH_MARKER;
    SDL_PushEvent(&marker);
}

// Every way out starts the clean-up task exactly once, through cleanupWithoutLoop or, after the
// loop has run, through tearDownAfterLoop.
void Session::runEventLoop() {
    if (!asyncStartSucceeded || switching) {
        cleanupWithoutLoop();
        return;
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QCoreApplication::sendPostedEvents();
    if (!createStreamWindow()) {
        cleanupWithoutLoop();
        return;
    }

    loop = LoopState{};
    // Capture is only noted here; recreateDecoder turns it on once a decoder exists.
    loop.captureAtDecoder = isFullScreen || preferences->absoluteMouseMode;
    const char* driver = SDL_GetCurrentVideoDriver();
    // On Wayland the capture waits for the pointer to enter the window, which handleWindowEvent
    // sees as SDL_WINDOWEVENT_ENTER. The null test guards strcmp when no video driver is reported.
    if (loop.captureAtDecoder && driver != nullptr && strcmp(driver, "wayland") == 0) {
        loop.captureAtDecoder = false;
        loop.captureWaitsForEnter = true;
    }
    if (preferences->keepAwake) {
        SDL_DisableScreenSaver();
    }
    if (isEglfs()) {
        // Override cursors form a stack, so this call needs its one matching restoreOverrideCursor
        // in tearDownAfterLoop.
        QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    }
    SDL_SetHint("SDL_TIMER_RESOLUTION", "1");

    // The baseline for noticing a move to another display; handleWindowEvent and recreateDecoder
    // compare against it and update it.
    loop.displayIndex = SDL_GetWindowDisplayIndex(window);
    // Cleared only once the window exists. The clean-up task reads it later to decide whether
    // quitAppAfter applies.
    unexpectedTermination = false;
    overlays.setEnabled(Overlay::OVERLAY_STATS, preferences->showPerformanceOverlay);
    enterAsyncLogging();

    const QKeySequence shortcut = QKeySequence::fromString(preferences->menuShortcut, QKeySequence::PortableText);
    // An empty sequence has no first element to index, so it falls back to plain F12. Of a
    // sequence with several key combinations only the first is used.
    if (shortcut.isEmpty()) {
        loop.menuKey = Qt::Key_F12;
        loop.menuModifiers = 0;
    } else {
        loop.menuKey = shortcut[0].key();
        loop.menuModifiers = shortcut[0].keyboardModifiers().toInt();
    }

    pumpEventLoop();
    tearDownAfterLoop();
}

// The SDL renderer and Qt Quick's windows (the in-stream menu) both draw with OpenGL on this thread,
// and each keeps its own record of the context it last made current and skips making it current again
// while the record says so. Left alone, each would draw with the other's context: the menu into the
// stream window's, and after the stream window has gone, into a context that no longer exists. So the
// thread's context is released, and the record cleared, on each side before the other's turn.
void Session::pumpInterfaceEvents() {
    if (SDL_GL_GetCurrentContext() != nullptr) {
        SDL_GL_MakeCurrent(nullptr, nullptr);
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, kQtPumpMaxMs);
    if (QOpenGLContext* context = QOpenGLContext::currentContext()) {
        context->doneCurrent();
    }
}

// Each pass gives Qt its turn when due, checks the diagnostic clock and then handles at most one
// SDL event. The loop ends on a pending quality, at the end of a diagnostic run, or when
// dispatchEvent returns false.
void Session::pumpEventLoop() {
    const Uint32 start = SDL_GetTicks();
    const Uint32 samplingStart = start + kSamplingStartMs;
    const Uint32 diagnosticEnd = start + kDiagnosticLengthMs;
    Uint32 nextPump = start;
    for (;;) {
        const Uint32 now = SDL_GetTicks();
        if (menuOpen || ticksReached(nextPump, now)) {
            // Counted from now and not from the missed deadline, so a late turn is not followed by
            // a burst of catch-up turns.
            nextPump = now + kQtPumpIntervalMs;
            pumpInterfaceEvents();
            // Tested right after the pump, so that a quality chosen in a Qt handler ends the loop
            // in the same pass.
            if (pendingQuality.width > 0) {
                return;
            }
            // An overriding quality is kept only after video has flowed with it, and once per
            // session, so a quality that never gave a picture is not stored.
            if (qualityOverride.width > 0 && !overrideSaved && videoFlowing.load()) {
                overrideSaved = true;
                // A session running on a preferences object of its own leaves the shared, stored
                // settings untouched.
                if (preferences == StreamingPreferences::instance()) {
                    preferences->width = streamSettings.width;
                    preferences->height = streamSettings.height;
                    preferences->fps = streamSettings.fps;
                    preferences->bitrateKbps = streamSettings.bitrateKbps;
                    emit preferences->displayModeChanged();
                    emit preferences->bitrateChanged();
                    preferences->save();
                }
            }
        }
        if (diagnosticMode) {
            // Only this exit marks the run as completed; a quit before it does not. The clock is
            // read once per pass, so the end can come up to one wait late.
            if (ticksReached(diagnosticEnd, now)) {
                diagnosticCompleted = true;
                return;
            }
            if (ticksReached(samplingStart, now)) {
                samplingActive = true;
            }
        }

        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, static_cast<int>(menuOpen ? kMenuWaitMs : kIdleWaitMs)) == 0) {
            // A timeout is no error: it lets the loop go back for the Qt turn and the diagnostic
            // clock.
            continue;
        }
        if (!dispatchEvent(&event)) {
            return;
        }
    }
}

// False ends the stream. That happens on SDL_QUIT and when recreateDecoder fails, whether a device
// reset or a window event asked for it.
bool Session::dispatchEvent(SDL_Event* event) {
    switch (event->type) {
    case SDL_QUIT:
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Quit event received");
        return false;
    case SDL_DISPLAYEVENT:
        if (event->display.event == SDL_DISPLAYEVENT_CONNECTED ||
            event->display.event == SDL_DISPLAYEVENT_DISCONNECTED) {
            inputHandler->updatePointerRegionLock();
        }
        return true;
    case SDL_WINDOWEVENT:
        return handleWindowEvent(event->window);
    case SDL_KEYDOWN:
        // The shortcut is tested before menuOpen, so its press is recognised and kept from the
        // host even while the menu is open.
        if (!handleMenuShortcut(event->key) && !menuOpen) {
            inputHandler->handleKeyEvent(&event->key);
        }
        return true;
    case SDL_KEYUP:
        // The host never saw this key's press, so its release is swallowed too. The match is by
        // scancode alone, because the modifiers may already have been let go.
        if (loop.menuScancode != SDL_SCANCODE_UNKNOWN && event->key.keysym.scancode == loop.menuScancode) {
            loop.menuScancode = SDL_SCANCODE_UNKNOWN;
        } else if (!menuOpen) {
            inputHandler->handleKeyEvent(&event->key);
        }
        return true;
    case SDL_MOUSEMOTION:
        if (!menuOpen) {
            inputHandler->handleMouseMotionEvent(&event->motion);
        }
        return true;
    case SDL_MOUSEBUTTONDOWN:
        if (!menuOpen) {
            inputHandler->handleMouseButtonEvent(&event->button);
        }
        return true;
    case SDL_MOUSEBUTTONUP:
        // Releases pass even while the menu is open; otherwise a button held down as the menu
        // opened would stay pressed for the input handler.
        inputHandler->handleMouseButtonEvent(&event->button);
        return true;
    case SDL_MOUSEWHEEL:
        if (!menuOpen) {
            inputHandler->handleMouseWheelEvent(&event->wheel);
        }
        return true;
    case SDL_JOYDEVICEADDED:
        inputHandler->handleJoystickArrivalEvent(&event->jdevice);
        return true;
    case SDL_JOYBATTERYUPDATED:
        inputHandler->handleJoystickBatteryEvent(&event->jbattery);
        return true;
    case SDL_CONTROLLERAXISMOTION:
        inputHandler->handleControllerAxisEvent(&event->caxis);
        return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        inputHandler->handleControllerButtonEvent(&event->cbutton);
        return true;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
        inputHandler->handleControllerDeviceEvent(&event->cdevice);
        return true;
    case SDL_CONTROLLERTOUCHPADDOWN:
    case SDL_CONTROLLERTOUCHPADMOTION:
    case SDL_CONTROLLERTOUCHPADUP:
        inputHandler->handleControllerTouchpadEvent(&event->ctouchpad);
        return true;
    case SDL_CONTROLLERSENSORUPDATE:
        inputHandler->handleControllerSensorEvent(&event->csensor);
        return true;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
        inputHandler->handleTouchFingerEvent(&event->tfinger);
        return true;
    case SDL_RENDER_DEVICE_RESET:
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Recreating renderer by internal request: %d", event->type);
        // Resets still queued are flushed in recreateDecoder, so several requests in a row lead to
        // one new decoder.
        return recreateDecoder();
    case SDL_USEREVENT:
        handleUserEvent(event->user);
        return true;
    default:
        return true;
    }
}

void Session::handleUserEvent(const SDL_UserEvent& event) {
    // data1 holds the controller number itself, not an address. data2 is either a packed number,
    // read through value, or a real pointer, depending on the code.
    const auto controller = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(event.data1));
    const auto value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(event.data2));
    switch (event.code) {
    case SUE_RENDER_FRAME:
        // A frame event can outlive the decoder that it was posted for, and there may be no
        // decoder yet.
        if (videoDecoder != nullptr) {
            videoDecoder->drawPendingFrame();
        }
        break;
    case SUE_FLUSH_MARKER:
        flushingWindowEvents.fetch_sub(1);
        break;
    case SUE_RUMBLE:
        // The two 16-bit strengths share one word: 0x80004000 gives 0x8000 and 0x4000.
        inputHandler->rumble(controller, uint16_t(value >> 16), uint16_t(value & 0xFFFF));
        break;
    case SUE_TRIGGER_RUMBLE:
        inputHandler->rumbleTriggers(controller, uint16_t(value >> 16), uint16_t(value & 0xFFFF));
        break;
    case SUE_MOTION_REPORT_REQUEST:
        inputHandler->setMotionEventState(controller, uint8_t(value >> 16), uint16_t(value & 0xFFFF));
        break;
    case SUE_CONTROLLER_LED:
        // One byte per colour from the top down: 0x00FF8000 gives 255, 128 and 0.
        inputHandler->setControllerLed(controller, uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value));
        break;
    case SUE_ADAPTIVE_TRIGGERS:
        // Here data2 is a real pointer, so the raw field is passed on; value keeps only 32 bits
        // and would cut a 64-bit address.
        inputHandler->setAdaptiveTriggers(controller, static_cast<uint8_t*>(event.data2));
        break;
    case SUE_MENU_REQUEST:
        if (!menuOpen) {
            emit menuRequested();
        }
        break;
    default:
        break;
    }
}

// Returns true when the key belongs to the menu and must not go to the input handler. Only F1 to
// F12 can match, so a shortcut on another key never fires here.
bool Session::handleMenuShortcut(const SDL_KeyboardEvent& event) {
    const SDL_Keycode key = event.keysym.sym;
    if (!preferences->streamingMenuEnabled || key < SDLK_F1 || key > SDLK_F12) {
        return false;
    }
    // The subtraction maps SDL's function keys to Qt's: SDLK_F1 is 0x4000003A, which gives
    // 0x01000030, Qt::Key_F1, and both ranges run on evenly to F12. Modifiers must match exactly,
    // so Ctrl+F12 does not trigger a plain F12 shortcut.
    if (loop.menuKey != int(key - 0x3F00000A) || loop.menuModifiers != qtModifiers(event.keysym.mod)) {
        return false;
    }
    // Kept for the SDL_KEYUP case, which swallows the matching release. Repeats of a held key are
    // swallowed as well, but the request is emitted only for the first press.
    loop.menuScancode = event.keysym.scancode;
    if (event.repeat == 0) {
        emit menuRequested();
    }
    return true;
}

// Pointer, focus and mute handling comes first and also runs during a flush. The second half
// decides whether the decoder can follow the change or must be replaced.
bool Session::handleWindowEvent(const SDL_WindowEvent& event) {
    switch (event.event) {
    case SDL_WINDOWEVENT_LEAVE:
        inputHandler->notifyMouseLeave();
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        if (preferences->muteOnFocusLoss) {
            audioMuted = false;
        }
        inputHandler->notifyFocusGained();
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        if (preferences->muteOnFocusLoss) {
            audioMuted = true;
        }
        inputHandler->notifyFocusLost();
        break;
    case SDL_WINDOWEVENT_ENTER:
        if (loop.captureWaitsForEnter) {
            inputHandler->setCaptureActive(true);
            loop.captureWaitsForEnter = false;
        }
        break;
    default:
        break;
    }

    const bool sized = event.event == SDL_WINDOWEVENT_SIZE_CHANGED;
    // A shown event matters only while there is no decoder; it then falls through to
    // recreateDecoder, which creates one.
    const bool shown = event.event == SDL_WINDOWEVENT_SHOWN && videoDecoder == nullptr;
    if (!sized && !shown && event.event != SDL_WINDOWEVENT_DISPLAY_CHANGED) {
        return true;
    }
    // Sizes reported for a minimised window do not touch the decoder. A display change is still
    // followed up.
    if ((sized || shown) && (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0) {
        return true;
    }
    if (flushingWindowEvents.load() > 0) {
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Dropping window event during flush: %d (%d %d)", event.event,
                    event.data1, event.data2);
        return true;
    }

    if (videoDecoder != nullptr) {
        WindowChangeInfo info;
        info.window = window;
        if (sized) {
            info.flags |= WindowChangeInfo::SIZE_CHANGED;
            info.width = event.data1;
            info.height = event.data2;
        }
        const int display = SDL_GetWindowDisplayIndex(window);
        bool forced = false;
        // The display is compared on every event that gets this far, so a move is also noticed
        // when it shows up as a size change.
        if (display != loop.displayIndex) {
            info.flags |= WindowChangeInfo::DISPLAY_CHANGED;
            info.displayIndex = display;
            SDL_DisplayMode oldMode;
            SDL_DisplayMode newMode;
            // A mode that cannot be read counts as a changed rate. The order of the tests also
            // keeps refresh_rate from being read out of a mode that was never filled in.
            if (SDL_GetCurrentDisplayMode(loop.displayIndex, &oldMode) != 0 ||
                SDL_GetCurrentDisplayMode(display, &newMode) != 0 || oldMode.refresh_rate != newMode.refresh_rate) {
                SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION,
                            "Forcing renderer recreation due to refresh rate change between displays");
                forced = true;
            }
        }
        // The running decoder is first offered the change, which avoids a new one when it accepts.
        // A changed refresh rate skips the offer.
        if (!forced && videoDecoder->handleWindowChange(&info)) {
            if (info.flags & WindowChangeInfo::DISPLAY_CHANGED) {
                // Updated only when the decoder accepted the move. Otherwise the old index stays,
                // and recreateDecoder finds the difference and matches the mode itself.
                loop.displayIndex = display;
                matchDisplayMode();
            }
            return true;
        }
    }
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Recreating renderer for window event: %d (%d %d)", event.event,
                event.data1, event.data2);
    return recreateDecoder();
}

bool Session::recreateDecoder() {
    // Held from the deletion until the new decoder is set up, so a thread that takes decoderLock
    // sees neither a deleted decoder nor one half prepared.
    SDL_LockMutex(decoderLock);
    delete videoDecoder;
    videoDecoder = nullptr;

    // The window events already queued belong to the old renderer; they are dropped until the marker.
    startWindowEventFlush();

    const int display = SDL_GetWindowDisplayIndex(window);
    // This comes before the refresh rate is read below, so that the V-sync decision rests on the
    // display and mode in use now.
    if (display != loop.displayIndex) {
        loop.displayIndex = display;
        matchDisplayMode();
    }
    // SDL_FlushEvent removes only what is already queued, hence the pump before it. A reset left
    // over from the old renderer would otherwise tear down the new decoder at once.
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_RENDER_DEVICE_RESET);

    bool vsync = preferences->enableVsync;
    bool framePacing = vsync && preferences->framePacing;
    // The margin of 5 tolerates small differences: at 60 Hz a 65 fps stream keeps V-sync (65 < 65
    // is false), while 66 or 120 fps turns it off, and frame pacing with it.
    if (DisplayGeometry::refreshRate(window) + 5 < streamSettings.fps) {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Disabling V-sync because refresh rate limit exceeded");
        vsync = false;
        framePacing = false;
    }

    if (!createDecoder(preferences->videoDecoderSelection, preferences->rendererSelection, window,
                       activeVideoFormat, activeVideoWidth, activeVideoHeight, activeVideoFrameRate, vsync,
                       framePacing, false, &videoDecoder)) {
        // Unlocked before the signal, so its direct handlers do not run under decoderLock.
        // createDecoder has left videoDecoder null, which the later tear-down can delete without
        // harm.
        SDL_UnlockMutex(decoderLock);
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Failed to recreate decoder after reset");
        emit displayLaunchError(
            tr("Unable to initialize video decoder. Please check your streaming settings and try again."));
        return false;
    }
    // Done once, for the first decoder; later re-creations leave the capture state as the user has
    // it.
    if (loop.captureAtDecoder) {
        inputHandler->setCaptureActive(true);
        loop.captureAtDecoder = false;
    }
    // A new decoder has none of the earlier reference frames, so it needs an IDR frame to start
    // from.
    ScRequestIdrFrame();
    // The HDR state set on the old decoder went with it, so the current one is applied again.
    videoDecoder->applyHdrMode(ScIsHdrModeActive());
    inputHandler->updatePointerRegionLock();
    SDL_UnlockMutex(decoderLock);
    return true;
}
