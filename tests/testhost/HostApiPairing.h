// The host's side of PIN pairing for the API double: the five "pair" stages and "unpair", with the
// person at the host typing the PIN through enterPin. Stage 1 holds its answer until a PIN is entered.
// Every check the host makes is recorded, as are each stage's device name and answer; faults make the
// host answer wrongly on request. Thread-safe: the server's handler threads call handle.
#pragma once

#include "HostApiCertificates.h"
#include "HostPairingCrypto.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace twtesthost {

// Ways for the host to answer wrongly; every field off means an honest host.
struct PairingFaults {
    bool alreadyPairing = false;         // stage 1 without a certificate
    bool garbagePlaincert = false;       // stage 1 with a certificate that does not parse
    bool silentStage1 = false;           // stage 1 never answers, whatever PIN comes
    bool shortChallengeResponse = false; // stage 2's answer is 32 bytes, cut and not padded
    size_t pairingSecretBytes = 0;       // stage 3's pairing secret cut to this many bytes (0: whole)
    bool foreignSigner = false;          // stage 3's secret signed with the impostor's key
    int notPairedAtStage = 0;            // paired=0 at this stage
    int status500AtStage = 0;            // status_code 500 at this stage
};

struct PairingStageRecord {
    int stage; // 1 to 5
    std::string scheme;
    std::string deviceName;
    std::string answer;
};

// The host's own checks of the client in the last run.
struct PairingChecks {
    bool challengeAnswerReceived = false; // stage 3 brought a 32-byte encrypted digest
    bool clientSignatureValid = false;    // stage 4's signature, by the stage-1 certificate
    bool clientProofValid = false;        // stage 4's secret matches the stage-3 digest
    bool tlsCertificateMatched = false;   // stage 5 came with the stage-1 certificate
};

class HostApiPairing {
  public:
    // Keys and signs as `certificates.host`, hashing with what `appVersion` selects.
    HostApiPairing(const HostApiCertificates& certificates, const std::string& appVersion);

    void setFaults(const PairingFaults& faults);
    // The PIN typed at the host: releases a waiting stage 1, or the next one.
    void enterPin(const std::string& pin);
    // True once a stage-1 request waits for its PIN, false after `timeout`.
    bool waitForPinRequest(std::chrono::milliseconds timeout);
    // What the ticket service does for a redeemed ticket: the next stage 1 naming `deviceName` is
    // answered at once with `pin`, without waiting for a PIN typed at the host.
    void bindPin(const std::string& deviceName, const std::string& pin);
    // The ids of the stage-1 requests that wait for their PIN, in arrival order (what Sunshine's web
    // interface lists as pending).
    std::vector<std::string> pendingRequests() const;
    // Releases the waiting stage-1 request `id` with `pin`; false when no such request waits.
    bool approvePending(const std::string& id, const std::string& pin);
    // Ends every wait, so that the server's threads can stop.
    void shutdown();

    // The XML answer to a "pair" or "unpair" request with its decoded query arguments;
    // `tlsCertificatePem` is the certificate the TLS client sent (empty over HTTP).
    std::string handle(const std::string& scheme, const std::string& command,
                       const std::map<std::string, std::string>& arguments,
                       const std::string& tlsCertificatePem);

    // True when a run with this certificate passed stage 5.
    bool isPaired(const std::string& certificatePem) const;
    int unpairCount() const;
    std::vector<PairingStageRecord> stages() const;
    PairingChecks checks() const;

  private:
    std::string stage1(const std::map<std::string, std::string>& arguments,
                       std::unique_lock<std::mutex>& lock);
    std::string stage2(const std::string& clientChallenge);
    std::string stage3(const std::string& challengeAnswer);
    std::string stage4(const std::string& clientPairingSecret);
    std::string stage5(const std::string& tlsCertificatePem);

    const HostApiCertificates certificates_;
    const PairingHash hash_;
    const std::string hostSignature_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool shutdown_ = false;
    bool pinEntered_ = false;
    bool pinRequested_ = false;
    std::string pin_;
    std::map<std::string, std::string> boundPins_;    // device name -> PIN
    std::vector<std::string> pendingIds_;             // waiting stage-1 requests
    std::map<std::string, std::string> approvedPins_; // pending id -> PIN
    int nextPendingId_ = 0;
    PairingFaults faults_;
    int unpairs_ = 0;
    std::vector<PairingStageRecord> stages_;
    std::set<std::string> pairedDer_;

    // The run in progress.
    std::string clientCertificatePem_;
    std::string key_;
    std::string serverSecret_;
    std::string serverChallenge_;
    std::string challengeAnswer_;
    PairingChecks checks_;
};

} // namespace twtesthost
