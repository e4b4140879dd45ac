/*
 * Keeps one process-wide statistics text and its storage tick behind one mutex, so a reader's copy
 * pairs each text with its own time.
 */
#include "TunnelClientStatsText.h"

#include "platform/TunnelClock.h"

#include <mutex>

namespace {

std::mutex g_statsTextLock;
ClientStatsText g_statsText;

} // namespace

void storeClientStatsText(const std::string& text) {
    if (text.size() > CLIENT_STATS_TEXT_LIMIT) {
        return;
    }
    std::lock_guard<std::mutex> guard(g_statsTextLock);
    g_statsText.text = text;
    g_statsText.storedTickMs = tunnelTickMs();
}

ClientStatsText clientStatsText() {
    std::lock_guard<std::mutex> guard(g_statsTextLock);
    return g_statsText;
}
