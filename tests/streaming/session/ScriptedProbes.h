// Scripted answers for the session's probes: a decoder result per format (0 when not listed), the AES and
// CPU facts, and a record of every decoder probe asked.
#pragma once

#include "Session.h"

#include <map>
#include <vector>

namespace twtest {

struct DecoderProbe {
    int decoderSelection;
    int videoFormat;
    int width;
    int height;
    int fps;
};

class ScriptedProbes {
  public:
    ScriptedProbes() { install(); }
    ~ScriptedProbes() { Session::setProbes(nullptr); }
    ScriptedProbes(const ScriptedProbes&) = delete;
    ScriptedProbes& operator=(const ScriptedProbes&) = delete;

    std::map<int, int> decoders; // format -> 0 none, 1 software, 2 hardware
    bool aesNi = true;
    int cpus = 8;
    std::vector<DecoderProbe> asked;

  private:
    void install() {
        Session::Probes probes;
        probes.testDecoder = [this](SDL_Window*, int selection, int format, int width, int height, int fps) {
            asked.push_back({selection, format, width, height, fps});
            const auto found = decoders.find(format);
            return found == decoders.end() ? 0 : found->second;
        };
        probes.hasAesNi = [this] { return aesNi; };
        probes.cpuCount = [this] { return cpus; };
        Session::setProbes(&probes);
    }
};

} // namespace twtest
