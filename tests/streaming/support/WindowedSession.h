// A session without a connection but with a hidden stream window (on whatever SDL video driver runs):
// enough for the in-stream menu, the quality change's checks and the menu snapshot.
#pragma once

#include "NvComputer.h"
#include "NvHTTP.h"
#include "Session.h"

#include <gtest/gtest.h>

namespace twtest {

// A host record named "Den" at `address`.
inline NvComputer hostAt(const QString& address) {
    NvHTTP client(NvHostAddress(address, 47989), 0, QSslCertificate(), true);
    NvComputer computer(client,
                        QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><root status_code=\"200\">"
                                       "<hostname>Den</hostname><appversion>7.1.431.0</appversion>"
                                       "<state>SUNSHINE_SERVER_FREE</state></root>"));
    computer.activeAddress = NvHostAddress(address, 47989);
    return computer;
}

// A session for the host at `address`, streaming 1920 x 1080 at 60 fps and 20000 kbps, with a hidden
// window that goes with the session.
inline Session* windowedSession(const QString& address) {
    NvComputer computer = hostAt(address);
    auto* made = new Session(&computer, NvApp());
    made->streamSettings.width = 1920;
    made->streamSettings.height = 1080;
    made->streamSettings.fps = 60;
    made->streamSettings.bitrateKbps = 20000;
    made->window = SDL_CreateWindow("stream", 0, 0, 640, 360, SDL_WINDOW_HIDDEN);
    EXPECT_NE(made->window, nullptr) << SDL_GetError();
    QObject::connect(made, &QObject::destroyed, [window = made->window] { SDL_DestroyWindow(window); });
    return made;
}

} // namespace twtest
