// The streaming client's statistics text, one for the whole process, with the tick when it was stored.
#pragma once

#include <cstdint>
#include <string>

constexpr size_t CLIENT_STATS_TEXT_LIMIT = 4096;

struct ClientStatsText {
    std::string text;
    uint64_t storedTickMs = 0; // 0: never stored
};

// Replaces the stored text and its time under the stats-text lock; a longer text than the limit is
// ignored.
void storeClientStatsText(const std::string& text);
ClientStatsText clientStatsText();
