#pragma once

// The codes (user.code) of the SDL_USEREVENT events posted to the session's event loop. Declared once,
// here, for the pacer, the core callbacks, the renderers and the session loop alike.
enum SessionUserEvent {
    SUE_RENDER_FRAME = 0, // the pacer without a render thread: draw one pending frame
    SUE_FLUSH_MARKER = 100,
    SUE_RUMBLE = 101,
    SUE_TRIGGER_RUMBLE = 102,
    SUE_MOTION_REPORT_REQUEST = 103,
    SUE_CONTROLLER_LED = 104,
    SUE_ADAPTIVE_TRIGGERS = 105,
    SUE_MENU_REQUEST = 106,
};
