/*
 * Checks how overlay texts turn into SDL surfaces: how the text is stored and cut, when the
 * renderer is notified, who frees a surface, what a bad font does and how concurrent writers
 * behave. A test enables an overlay and sets its text, which renders a surface and notifies the
 * attached RecordingRenderer; takeSurface then hands that surface over, and the taker frees it.
 * Enabling and setting the text work in either order, but a surface appears only once both have
 * happened.
 */
#include "StatusOverlays.h"

#include "AppPaths.h"
#include "RecordingRenderer.h"
#include "SdlLogCapture.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

using Overlay::OVERLAY_STATS;
using Overlay::OVERLAY_STATUS;

namespace {

// Reads one pixel of a surface with 4 bytes per pixel; x and y must lie inside it. Rows are found
// through pitch, which counts bytes and can exceed the width times 4 because of padding. The
// memcpy avoids reading a Uint32 through a byte pointer.
Uint32 pixelAt(SDL_Surface* surface, int x, int y) {
    const auto* row = static_cast<const Uint8*>(surface->pixels) + y * surface->pitch;
    Uint32 pixel;
    std::memcpy(&pixel, row + x * 4, 4);
    return pixel;
}

class StatusOverlaysTest : public ::testing::Test {
  protected:
    void SetUp() override {
        twtest::SdlLogCapture::install();
        overlays.setRenderer(&renderer);
    }
    void TearDown() override { overlays.setRenderer(nullptr); }

    // Declared before overlays, so it is destroyed after them: the overlays hold a pointer to this
    // renderer.
    twtest::RecordingRenderer renderer{0, true};
    StatusOverlays overlays;
};

TEST_F(StatusOverlaysTest, LongTextKeepsAWholeCharacterPrefix) {
    // 1022 ASCII bytes, then "€" (3 bytes) across byte 1023, then more.
    std::string text(1022, 'a');
    text += "\xE2\x82\xAC";
    text += std::string(75, 'b');
    ASSERT_EQ(text.size(), 1100u);
    overlays.setText(OVERLAY_STATUS, text.c_str());
    // A capacity of 1024 leaves 1023 bytes of text and a terminator. After the 1022 letters one
    // byte is free, too little for the three-byte character, so it is dropped whole, and the
    // letters behind it do not move up into the gap.
    EXPECT_EQ(std::string(overlays.textBuffer(OVERLAY_STATUS)), std::string(1022, 'a'));
    EXPECT_EQ(overlays.textCapacity(), 1024);
}

TEST_F(StatusOverlaysTest, DisablingEmptiesTheTextAndHandsOverNull) {
    overlays.setEnabled(OVERLAY_STATUS, true);
    overlays.setText(OVERLAY_STATUS, "Poor connection");
    SDL_Surface* shown = overlays.takeSurface(OVERLAY_STATUS);
    ASSERT_NE(shown, nullptr);
    SDL_FreeSurface(shown);
    // Taken as a baseline because enabling and setting the text have already sent notices; only
    // the one for disabling is measured.
    const int notices = renderer.overlayNotices;
    overlays.setEnabled(OVERLAY_STATUS, false);
    EXPECT_FALSE(overlays.isEnabled(OVERLAY_STATUS));
    EXPECT_STREQ(overlays.textBuffer(OVERLAY_STATUS), "");
    // The renderer is told although there is no new surface: the notice followed by a null surface
    // is how it learns that the overlay is gone.
    EXPECT_EQ(renderer.overlayNotices, notices + 1);
    EXPECT_EQ(overlays.takeSurface(OVERLAY_STATUS), nullptr);
    // Enabled again, nothing shows until a text is set.
    overlays.setEnabled(OVERLAY_STATUS, true);
    EXPECT_EQ(overlays.takeSurface(OVERLAY_STATUS), nullptr);
}

TEST_F(StatusOverlaysTest, TextWhileDisabledIsStoredAndRenderedOnEnabling) {
    overlays.setText(OVERLAY_STATS, "stored");
    EXPECT_EQ(renderer.overlayNotices, 0);
    EXPECT_EQ(overlays.takeSurface(OVERLAY_STATS), nullptr);
    overlays.setEnabled(OVERLAY_STATS, true);
    SDL_Surface* surface = overlays.takeSurface(OVERLAY_STATS);
    ASSERT_NE(surface, nullptr);
    // The single notice comes from enabling, which renders the text stored before; setting the
    // text while disabled sent none.
    EXPECT_EQ(renderer.overlayNotices, 1);
    SDL_FreeSurface(surface);
}

TEST_F(StatusOverlaysTest, MultiLineTextIsOutlinedWithTheTextOffsetBy4) {
    const char* text = "Video stream: 1280x720\nRendering frame rate: 60.00 FPS";
    overlays.setEnabled(OVERLAY_STATS, true);
    overlays.setText(OVERLAY_STATS, text);
    SDL_Surface* outlined = overlays.takeSurface(OVERLAY_STATS);
    ASSERT_NE(outlined, nullptr);

    // The plain rendering of the same text, from the same font at the same size.
    ASSERT_EQ(TTF_Init(), 0);
    const QByteArray fontData = AppPaths::readDataFile(QStringLiteral("ModeSeven.ttf"));
    // The font keeps reading from fontData while it is open, so the array must outlive
    // TTF_CloseFont. The argument 1 makes SDL_ttf close the SDL_RWops itself.
    TTF_Font* font =
        TTF_OpenFontRW(SDL_RWFromConstMem(fontData.constData(), static_cast<int>(fontData.size())), 1, 20);
    ASSERT_NE(font, nullptr);
    SDL_Surface* plain = TTF_RenderUTF8_Blended_Wrapped(font, text, SDL_Color{0xD0, 0xD0, 0x00, 0xFF}, 1024);
    ASSERT_NE(plain, nullptr);
    EXPECT_GT(plain->h, TTF_FontLineSkip(font)); // two lines
    // Wrapped renderings of several lines are as wide as the wrap width; the outline adds height.
    EXPECT_GE(outlined->h, plain->h + 4);

    int opaqueText = 0;
    int blackOutline = 0;
    // Compares each plain pixel with the outlined one 4 to the right and 4 down, for example (10,
    // 3) with (14, 7). The bounds keep both positions inside their surfaces. Only fully opaque
    // pixels count, since the soft edges of the letters blend with the outline beneath them.
    for (int y = 0; y + 4 < outlined->h && y < plain->h; ++y) {
        for (int x = 0; x + 4 < outlined->w && x < plain->w; ++x) {
            Uint8 r, g, b, a;
            SDL_GetRGBA(pixelAt(plain, x, y), plain->format, &r, &g, &b, &a);
            if (a == 0xFF) {
                Uint8 r2, g2, b2, a2;
                SDL_GetRGBA(pixelAt(outlined, x + 4, y + 4), outlined->format, &r2, &g2, &b2, &a2);
                EXPECT_EQ(r2, 0xD0);
                EXPECT_EQ(g2, 0xD0);
                EXPECT_EQ(b2, 0x00);
                ++opaqueText;
            }
        }
    }
    for (int y = 0; y < outlined->h; ++y) {
        for (int x = 0; x < outlined->w; ++x) {
            Uint8 r, g, b, a;
            SDL_GetRGBA(pixelAt(outlined, x, y), outlined->format, &r, &g, &b, &a);
            blackOutline += (a == 0xFF && r == 0 && g == 0 && b == 0) ? 1 : 0;
        }
    }
    // Guards against an empty pass: without opaque text pixels the colour checks in the loop above
    // would never run.
    EXPECT_GT(opaqueText, 100);
    EXPECT_GT(blackOutline, opaqueText);
    SDL_FreeSurface(plain);
    TTF_CloseFont(font);
    TTF_Quit();
    SDL_FreeSurface(outlined);
}

TEST_F(StatusOverlaysTest, ALineWiderThan1024RendersPlainAndWrapped) {
    std::string text;
    // Builds one line of 200 characters: ten words of 6 with their space (word0 to word9) and
    // twenty of 7 (word10 to word29).
    for (int i = 0; i < 30; ++i) {
        text += "word" + std::to_string(i) + " ";
    }
    text += "\nshort";
    overlays.setEnabled(OVERLAY_STATUS, true);
    overlays.setText(OVERLAY_STATUS, text.c_str());
    SDL_Surface* surface = overlays.takeSurface(OVERLAY_STATUS);
    ASSERT_NE(surface, nullptr);
    EXPECT_LE(surface->w, 1024);
    int red = 0;
    int dark = 0;
    for (int y = 0; y < surface->h; ++y) {
        for (int x = 0; x < surface->w; ++x) {
            Uint8 r, g, b, a;
            SDL_GetRGBA(pixelAt(surface, x, y), surface->format, &r, &g, &b, &a);
            // Blended text has one colour and varies only in alpha, so a visible pixel whose red
            // is not 0xCC would belong to an outline. None is expected, as a line this wide is
            // rendered without one.
            if (a != 0) {
                red += r == 0xCC ? 1 : 0;
                dark += r != 0xCC ? 1 : 0;
            }
        }
    }
    EXPECT_GT(red, 0);
    EXPECT_EQ(dark, 0);
    SDL_FreeSurface(surface);
}

// The first surface, never taken, is freed by the second rendering (ASan reports a leak otherwise).
TEST_F(StatusOverlaysTest, TwoRenderingsWithoutATakeFreeTheFirst) {
    overlays.setEnabled(OVERLAY_STATS, true);
    overlays.setText(OVERLAY_STATS, "first");
    overlays.setText(OVERLAY_STATS, "second, wider");
    SDL_Surface* surface = overlays.takeSurface(OVERLAY_STATS);
    ASSERT_NE(surface, nullptr);
    // One notice for enabling, when there was no text yet, and one for each of the two texts.
    EXPECT_EQ(renderer.overlayNotices, 3);
    SDL_FreeSurface(surface);
}

TEST(StatusOverlaysNoRenderer, OnlyTheTextChanges) {
    twtest::SdlLogCapture::install();
    StatusOverlays overlays;
    overlays.setEnabled(OVERLAY_STATUS, true);
    overlays.setText(OVERLAY_STATUS, "no renderer");
    // Callers may write into the buffer themselves and announce it with textUpdated. Without a
    // renderer that call must keep the text and render nothing, so the log stays empty too.
    std::strcpy(overlays.textBuffer(OVERLAY_STATUS), "written directly");
    overlays.textUpdated(OVERLAY_STATUS);
    EXPECT_STREQ(overlays.textBuffer(OVERLAY_STATUS), "written directly");
    EXPECT_EQ(overlays.takeSurface(OVERLAY_STATUS), nullptr);
    EXPECT_TRUE(twtest::SdlLogCapture::messages().empty()) << twtest::SdlLogCapture::dump();
}

// A data file that cannot be read, or read but not opened as a font: each rendering logs its line, no
// surface comes, nothing crashes.
struct BadFontCase {
    // True puts a directory at the font's path, which cannot be read as a file; false puts a
    // readable file there that is no font.
    bool asDirectory;
    // Only the start of the message is compared, so details may follow it.
    const char* logLine;
};

class StatusOverlaysBadFont : public ::testing::TestWithParam<BadFontCase> {};

TEST_P(StatusOverlaysBadFont, LogsAndRendersNothing) {
    const QString cacheDir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    const QString fontPath = QDir(cacheDir).absoluteFilePath(QStringLiteral("ModeSeven.ttf"));
    ASSERT_TRUE(QDir().mkpath(cacheDir));
    if (GetParam().asDirectory) {
        ASSERT_TRUE(QDir().mkpath(fontPath));
    } else {
        QFile garbage(fontPath);
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        garbage.write("not a font");
    }
    twtest::SdlLogCapture::install();
    twtest::RecordingRenderer renderer(0, true);
    {
        // The inner block destroys the overlays before the planted path is removed and the
        // messages are counted.
        StatusOverlays overlays;
        overlays.setRenderer(&renderer);
        overlays.setEnabled(OVERLAY_STATUS, true);
        overlays.setText(OVERLAY_STATUS, "one");
        overlays.setText(OVERLAY_STATUS, "two");
        EXPECT_EQ(overlays.takeSurface(OVERLAY_STATUS), nullptr);
        EXPECT_EQ(renderer.overlayNotices, 0);
    }
    // One of these two calls does the work in each case: the first removes the directory, the
    // second the garbage file. A leftover would break later tests that need the real font.
    QDir(fontPath).removeRecursively();
    QFile::remove(fontPath);
    int lines = 0;
    for (const std::string& message : twtest::SdlLogCapture::messages()) {
        lines += message.rfind(GetParam().logLine, 0) == 0 ? 1 : 0;
    }
    // Three attempts to render: enabling, "one" and "two". A failed load is not remembered, so
    // each attempt logs again.
    EXPECT_EQ(lines, 3) << twtest::SdlLogCapture::dump();
}

INSTANTIATE_TEST_SUITE_P(Cases, StatusOverlaysBadFont,
                         ::testing::Values(BadFontCase{true, "SDL overlay font failed to load"},
                                           BadFontCase{false, "TTF_OpenFont() failed: "}));

// Texts set from three threads while the renderer takes the surfaces: clean under TSan and ASan.
TEST_F(StatusOverlaysTest, ConcurrentTextsAndTakes) {
    renderer.takeSurfacesFrom(&overlays);
    overlays.setEnabled(OVERLAY_STATUS, true);
    overlays.setEnabled(OVERLAY_STATS, true);
    std::thread writers[3];
    for (int w = 0; w < 3; ++w) {
        writers[w] = std::thread([this, w] {
            for (int i = 0; i < 40; ++i) {
                const std::string text = "writer " + std::to_string(w) + " line " + std::to_string(i);
                // Writer 0 has the statistics overlay to itself, while writers 1 and 2 compete for
                // the status overlay.
                overlays.setText(w == 0 ? OVERLAY_STATS : OVERLAY_STATUS, text.c_str());
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    // Two notices from enabling plus 3 writers times 40 texts.
    EXPECT_EQ(renderer.overlayNotices, 2 + 120);
    // Enabling had no text to render, so only the 120 texts give surfaces, and none may be
    // replaced by a later text before the renderer has taken it.
    EXPECT_EQ(renderer.surfacesTaken, 120);
}

} // namespace
