/*
 * Turns overlay text into surfaces and passes them to the renderer through one atomic slot per
 * kind. A change of text or state takes renderLock and calls renderOverlay, which draws the text,
 * swaps the surface in and notifies the renderer. takeSurface empties the slot without the lock.
 * Whoever exchanges a surface out of the slot owns it, so it is freed once.
 */
#include "StatusOverlays.h"

#include "AppPaths.h"

#include <cstring>

using Overlay::OverlayKind;

StatusOverlays::StatusOverlays() {
    kinds[Overlay::OVERLAY_STATS].fontSize = 20;
    kinds[Overlay::OVERLAY_STATS].color = {0xD0, 0xD0, 0x00, 0xFF};
    kinds[Overlay::OVERLAY_STATUS].fontSize = 36;
    kinds[Overlay::OVERLAY_STATUS].color = {0xCC, 0x00, 0x00, 0xFF};
    fontData = AppPaths::readDataFile(QStringLiteral("ModeSeven.ttf"));
    if (TTF_Init() != 0) {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "TTF_Init() failed: %s", TTF_GetError());
    } else {
        // Remembered so that the destructor calls TTF_Quit only to match a successful TTF_Init.
        ttfStarted = true;
    }
}

StatusOverlays::~StatusOverlays() {
    // Fonts must be closed before TTF_Quit. fontData, which they read from, is a member and so
    // outlives this body.
    for (Kind& kind : kinds) {
        SDL_FreeSurface(kind.surface.exchange(nullptr));
        if (kind.font != nullptr) {
            TTF_CloseFont(kind.font);
        }
    }
    if (ttfStarted) {
        TTF_Quit();
    }
}

bool StatusOverlays::isEnabled(OverlayKind kind) const {
    return kinds[kind].enabled.load();
}

void StatusOverlays::setEnabled(OverlayKind kind, bool enabled) {
    std::lock_guard<std::mutex> guard(renderLock);
    // exchange returns the former state, so the text is emptied only on a real change from enabled
    // to disabled.
    if (kinds[kind].enabled.exchange(enabled) != enabled && !enabled) {
        kinds[kind].text[0] = '\0';
    }
    renderOverlay(kind);
}

void StatusOverlays::setText(OverlayKind kind, const char* text) {
    std::lock_guard<std::mutex> guard(renderLock);
    // The size includes the terminator, leaving 1023 bytes for text.
    SDL_utf8strlcpy(kinds[kind].text, text, sizeof(kinds[kind].text));
    if (kinds[kind].enabled) {
        renderOverlay(kind);
    }
}

char* StatusOverlays::textBuffer(OverlayKind kind) {
    return kinds[kind].text;
}

int StatusOverlays::textCapacity() const {
    return kTextCapacity;
}

void StatusOverlays::textUpdated(OverlayKind kind) {
    std::lock_guard<std::mutex> guard(renderLock);
    if (kinds[kind].enabled) {
        renderOverlay(kind);
    }
}

SDL_Surface* StatusOverlays::takeSurface(OverlayKind kind) {
    return kinds[kind].surface.exchange(nullptr);
}

void StatusOverlays::setRenderer(Overlay::IOverlayRenderer* newRenderer) {
    renderer = newRenderer;
}

void StatusOverlays::renderOverlay(OverlayKind kindIndex) {
    // Loaded once, so the null test and the later call use the same pointer.
    Overlay::IOverlayRenderer* target = renderer;
    if (target == nullptr) {
        return;
    }
    Kind& kind = kinds[kindIndex];
    // Each kind opens its font at its first rendering and keeps it. A failure returns before the
    // exchange, so the slot stays as it was and the renderer is not notified.
    if (kind.font == nullptr) {
        if (fontData.isEmpty()) {
            SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "SDL overlay font failed to load");
            return;
        }
        // The stream reads fontData in place, so those bytes must stay unchanged while the font is
        // open. The 1 passed below hands the stream to SDL_ttf to close.
        SDL_RWops* stream = SDL_RWFromConstMem(fontData.constData(), static_cast<int>(fontData.size()));
        kind.font = TTF_OpenFontRW(stream, 1, kind.fontSize);
        if (kind.font == nullptr) {
            SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "TTF_OpenFont() failed: %s", TTF_GetError());
            return;
        }
    }
    SDL_Surface* fresh = nullptr;
    if (kind.enabled) {
        fresh = renderOutlinedText(kind.font, kind.text, kind.color, SDL_Color{0x00, 0x00, 0x00, 0xFF},
                                   kOutlineWidth, kWrapWidth);
    }
    // The new surface is in the slot before the renderer is told. The old one is non-null only if
    // the renderer never took it, which leaves it to be freed here.
    SDL_Surface* old = kind.surface.exchange(fresh);
    target->overlayChanged(kindIndex);
    SDL_FreeSurface(old);
}

// Draws the text twice, wide in the outline colour and then plain on top. The caller owns the
// result; null means empty text or a failed rendering.
SDL_Surface* StatusOverlays::renderOutlinedText(TTF_Font* font, const char* text, SDL_Color color,
                                                SDL_Color outlineColor, int outlineWidth, int wrapWidth) {
    if (text == nullptr || text[0] == '\0') {
        return nullptr;
    }
    const int previousOutline = TTF_GetFontOutline(font);
    TTF_SetFontOutline(font, outlineWidth);

    const char* line = text;
    // Measures each line with the outline on. If one is too wide, the whole text is drawn wrapped
    // without an outline, because the wider outlined glyphs could wrap at other places than the
    // plain ones.
    while (*line != '\0') {
        const char* end = std::strchr(line, '\n');
        const size_t length = end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line);
        QByteArray lineText(line, static_cast<qsizetype>(length));
        int extent = 0;
        int fitting = 0;
        // The measured count is in characters, not bytes, hence the UTF-8 length on the other
        // side.
        if (TTF_MeasureUTF8(font, lineText.constData(), wrapWidth, &extent, &fitting) == 0 &&
            static_cast<size_t>(fitting) < SDL_utf8strlen(lineText.constData())) {
            TTF_SetFontOutline(font, previousOutline);
            return TTF_RenderUTF8_Blended_Wrapped(font, text, color, static_cast<Uint32>(wrapWidth));
        }
        if (end == nullptr) {
            break;
        }
        line = end + 1;
    }

    SDL_Surface* outlined =
        TTF_RenderUTF8_Blended_Wrapped(font, text, outlineColor, static_cast<Uint32>(wrapWidth));
    TTF_SetFontOutline(font, 0);
    SDL_Surface* plain = TTF_RenderUTF8_Blended_Wrapped(font, text, color, static_cast<Uint32>(wrapWidth));
    TTF_SetFontOutline(font, previousOutline);
    if (outlined == nullptr || plain == nullptr) {
        SDL_FreeSurface(outlined);
        SDL_FreeSurface(plain);
        return nullptr;
    }
    // The outline adds its width on each side, so the plain text moves 4 pixels right and down to
    // sit in the middle.
    SDL_Rect destination{outlineWidth, outlineWidth, plain->w, plain->h};
    SDL_BlitSurface(plain, nullptr, outlined, &destination);
    SDL_FreeSurface(plain);
    return outlined;
}
