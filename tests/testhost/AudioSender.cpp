/*
 * Reorders and thins a list of datagrams by script, then sends the result one by one through the
 * UDP port. The script is applied to the whole list before the first send, so a delay never
 * reaches across two send() calls.
 */
#include "AudioSender.h"

#include <thread>

namespace twtesthost {

std::vector<AudioDatagram> applyAudioScript(const std::vector<AudioDatagram>& datagrams,
                                            const AudioSendScript& script) {
    std::vector<AudioDatagram> out;
    std::vector<AudioDatagram> late;
    for (const auto& datagram : datagrams) {
        if (script.dropIf && script.dropIf(datagram)) {
            continue;
        }
        if (script.delayIf && script.delayIf(datagram)) {
            // Held datagrams wait for the next one that is really sent: delaying 2 and 3 of 1, 2,
            // 3, 4 gives 1, 4, 2, 3.
            late.push_back(datagram);
            continue;
        }
        out.push_back(datagram);
        out.insert(out.end(), late.begin(), late.end());
        late.clear();
    }
    // Nothing follows these, so they go last instead of being lost.
    out.insert(out.end(), late.begin(), late.end());
    return out;
}

AudioSender::AudioSender(std::string address) : m_address(std::move(address)) {}

bool AudioSender::send(const std::vector<AudioDatagram>& datagrams, const AudioSendScript& script,
                       std::chrono::microseconds gap) {
    for (const auto& datagram : applyAudioScript(datagrams, script)) {
        if (!sendRaw(datagram.bytes)) {
            return false;
        }
        if (gap.count() > 0) {
            std::this_thread::sleep_for(gap);
        }
    }
    return true;
}

} // namespace twtesthost
