#include "FakeStageOperations.h"

#include <arpa/inet.h>

#include <cstring>

namespace twtest {

namespace {

struct FakeState {
    std::mutex lock;
    std::vector<std::string> trace;
    struct Failure {
        int error;
        int remaining; // calls still to fail; negative = every call
    };
    std::map<std::string, Failure> errors;
    std::map<std::string, std::function<void()>> hooks;
    sockaddr_storage address{};
    socklen_t addressLength = 0;
    bool isPrivate = true;
    bool isNat64 = false;
    FakeStageOperations::StartArguments startArguments;
};

FakeState& state() {
    static FakeState fake;
    return fake;
}

int step(const std::string& name) {
    FakeState& fake = state();
    std::function<void()> hook;
    int error = 0;
    {
        std::lock_guard<std::mutex> guard(fake.lock);
        fake.trace.push_back(name);
        auto hooked = fake.hooks.find(name);
        if (hooked != fake.hooks.end()) {
            hook = hooked->second;
        }
        auto found = fake.errors.find(name);
        if (found != fake.errors.end() && found->second.remaining != 0) {
            if (found->second.remaining > 0) {
                found->second.remaining--;
            }
            error = found->second.error;
        }
    }
    if (hook) {
        hook();
    }
    return error;
}

void undoStep(const std::string& name) {
    step(name);
}

void storeAddress(const char* literal) {
    FakeState& fake = state();
    fake.address = {};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&fake.address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&fake.address);
    if (inet_pton(AF_INET, literal, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        fake.addressLength = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, literal, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        fake.addressLength = sizeof(sockaddr_in6);
    }
}

int resolveHostName(const char* host, int family, int testPort, sockaddr_storage* address,
                    socklen_t* length) {
    int error = step("resolveHostName:" + std::to_string(testPort));
    if (error == 0) {
        std::lock_guard<std::mutex> guard(state().lock);
        *address = state().address;
        *length = state().addressLength;
    }
    return error;
}

int findLocalAddress(const sockaddr_storage* remote, socklen_t remoteLength, sockaddr_storage* local,
                     socklen_t* localLength) {
    int error = step("findLocalAddress");
    if (error == 0) {
        *local = *remote;
        *localLength = remoteLength;
    }
    return error;
}

bool isNat64Address(const sockaddr_storage*) {
    step("isNat64Address");
    std::lock_guard<std::mutex> guard(state().lock);
    return state().isNat64;
}

bool isPrivateAddress(const sockaddr_storage*) {
    step("isPrivateAddress");
    std::lock_guard<std::mutex> guard(state().lock);
    return state().isPrivate;
}

int videoStreamStart(void* context, int flags) {
    {
        std::lock_guard<std::mutex> guard(state().lock);
        state().startArguments.decoderContext = context;
        state().startArguments.decoderFlags = flags;
    }
    return step("videoStreamStart");
}

int audioStreamStart(void* context, int flags) {
    {
        std::lock_guard<std::mutex> guard(state().lock);
        state().startArguments.audioContext = context;
        state().startArguments.audioFlags = flags;
    }
    return step("audioStreamStart");
}

int queueMouseMove(int16_t deltaX, int16_t deltaY) {
    return step("queueMouseMove(" + std::to_string(deltaX) + "," + std::to_string(deltaY) + ")");
}

} // namespace

void FakeStageOperations::install() {
    {
        FakeState& fake = state();
        std::lock_guard<std::mutex> guard(fake.lock);
        fake.trace.clear();
        fake.errors.clear();
        fake.hooks.clear();
        fake.isPrivate = true;
        fake.isNat64 = false;
        fake.startArguments = {};
        storeAddress("127.0.0.1");
    }
    StageOperations ops{};
    ops.platformInit = [] { return step("platformInit"); };
    ops.platformCleanup = [] { undoStep("platformCleanup"); };
    ops.resolveHostName = resolveHostName;
    ops.findLocalAddress = findLocalAddress;
    ops.isNat64Address = isNat64Address;
    ops.isPrivateAddress = isPrivateAddress;
    ops.audioStreamInit = [] { return step("audioStreamInit"); };
    ops.audioStreamCleanup = [] { undoStep("audioStreamCleanup"); };
    ops.performRtspHandshake = [](SERVER_INFORMATION*) { return step("performRtspHandshake"); };
    ops.controlStreamInit = [] { return step("controlStreamInit"); };
    ops.controlStreamCleanup = [] { undoStep("controlStreamCleanup"); };
    ops.videoStreamInit = [] { return step("videoStreamInit"); };
    ops.videoStreamCleanup = [] { undoStep("videoStreamCleanup"); };
    ops.inputStreamInit = [] { return step("inputStreamInit"); };
    ops.inputStreamCleanup = [] { undoStep("inputStreamCleanup"); };
    ops.controlStreamStart = [] { return step("controlStreamStart"); };
    ops.controlStreamStop = [] { undoStep("controlStreamStop"); };
    ops.videoStreamStart = videoStreamStart;
    ops.videoStreamStop = [] { undoStep("videoStreamStop"); };
    ops.audioStreamStart = audioStreamStart;
    ops.audioStreamStop = [] { undoStep("audioStreamStop"); };
    ops.inputStreamStart = [] { return step("inputStreamStart"); };
    ops.inputStreamStop = [] { undoStep("inputStreamStop"); };
    ops.queueMouseMove = queueMouseMove;
    ops.nameResolutionRetryDelayMs = 0;
    stageOperations = ops;
}

void FakeStageOperations::uninstall() {
    stageOperations = builtInStageOperations();
}

std::vector<std::string> FakeStageOperations::trace() {
    std::lock_guard<std::mutex> guard(state().lock);
    return state().trace;
}

void FakeStageOperations::failWith(const std::string& operation, int error, int times) {
    std::lock_guard<std::mutex> guard(state().lock);
    state().errors[operation] = FakeState::Failure{error, times};
}

void FakeStageOperations::setHook(const std::string& operation, std::function<void()> hook) {
    std::lock_guard<std::mutex> guard(state().lock);
    state().hooks[operation] = std::move(hook);
}

void FakeStageOperations::setRemoteAddress(const char* literal) {
    std::lock_guard<std::mutex> guard(state().lock);
    storeAddress(literal);
}

void FakeStageOperations::setClassification(bool isPrivate, bool isNat64) {
    std::lock_guard<std::mutex> guard(state().lock);
    state().isPrivate = isPrivate;
    state().isNat64 = isNat64;
}

FakeStageOperations::StartArguments FakeStageOperations::lastStartArguments() {
    std::lock_guard<std::mutex> guard(state().lock);
    return state().startArguments;
}

} // namespace twtest
