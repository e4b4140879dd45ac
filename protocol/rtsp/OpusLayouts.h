// The Opus multistream layouts that the host describes for surround sound.
#pragma once

// Fills connectionState.normalOpusLayout and .highQualityOpusLayout from the host's stream description
// (NUL-terminated text; null counts as an empty description) for the channel count of the connection's
// audioConfiguration, and sets highQualityLayoutOffered when a second, high-quality layout is described
// and parses. Stereo needs no description. Returns 0, or after logging: -1 for a channel count of 9 or
// more or a bad stream count, -2 for a bad coupled stream count, -3 for a bad mapping value, -4 when the
// description has no layout for a count other than 6 (5.1 then gets a built-in layout). A high-quality
// layout that does not parse is logged and left out; it never fails the call.
int parseOpusLayouts(const char* description);
