#pragma once

// The two text overlays drawn over the stream: the statistics text and the connection-status text.
// Each is rendered into an SDL surface with a dark outline and handed to the active renderer, which
// takes it on its own drawing thread.
//
// Threads: texts are set from the decoder thread, the GUI thread and the core's callback threads. One
// lock covers the texts, the fonts and the rendering of both kinds (SDL_ttf's FreeType is not
// thread-safe), held across the surface exchange; takeSurface is a lock-free exchange.
#include "OverlayRenderer.h"

#include <QByteArray>

#include <SDL.h>
#include <SDL_ttf.h>

#include <atomic>
#include <mutex>

class StatusOverlays {
  public:
    // Reads the font "ModeSeven.ttf" through the application's data files and starts SDL_ttf; a
    // failure of either is logged and leaves an object that renders nothing.
    StatusOverlays();
    ~StatusOverlays();
    StatusOverlays(const StatusOverlays&) = delete;
    StatusOverlays& operator=(const StatusOverlays&) = delete;

    bool isEnabled(Overlay::OverlayKind kind) const;
    // A change is stored; disabling empties the text; the kind is then re-rendered (disabling hands
    // the renderer a null surface).
    void setEnabled(Overlay::OverlayKind kind, bool enabled);
    // Copies the UTF-8 text, cut at a character boundary to fit the buffer; re-renders when enabled.
    void setText(Overlay::OverlayKind kind, const char* text);
    // The kind's buffer, for its one writer to format into directly; textUpdated() then renders it.
    char* textBuffer(Overlay::OverlayKind kind);
    int textCapacity() const;
    void textUpdated(Overlay::OverlayKind kind);
    // The surface the renderer has not taken yet, or null; the caller owns it from then on.
    SDL_Surface* takeSurface(Overlay::OverlayKind kind);
    // The renderer to notify; null while none is active. Nothing is re-rendered for a new renderer.
    void setRenderer(Overlay::IOverlayRenderer* renderer);

    static constexpr int kTextCapacity = 1024;
    static constexpr int kOutlineWidth = 4;
    static constexpr int kWrapWidth = 1024;

  private:
    struct Kind {
        std::atomic<bool> enabled{false};
        int fontSize = 0;
        SDL_Color color{};
        char text[kTextCapacity] = {};
        TTF_Font* font = nullptr;
        std::atomic<SDL_Surface*> surface{nullptr};
    };

    // Called with renderLock held.
    void renderOverlay(Overlay::OverlayKind kind);
    static SDL_Surface* renderOutlinedText(TTF_Font* font, const char* text, SDL_Color color,
                                           SDL_Color outlineColor, int outlineWidth, int wrapWidth);

    std::mutex renderLock;
    Kind kinds[Overlay::OVERLAY_MAX];
    std::atomic<Overlay::IOverlayRenderer*> renderer{nullptr};
    QByteArray fontData;
    bool ttfStarted = false;
};
