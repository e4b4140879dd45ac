/*
 * Plays the host's part in a five-stage pairing exchange, answering each request with a small XML
 * document. handle() works out the stage from the arguments, applies the configured faults and
 * calls the matching stage method. Stage 1 obtains the PIN and derives key_; the later stages need
 * that key and build on the challenges and secrets left by the ones before. mutex_ guards this
 * state, and stage 1 gives it up while it waits on changed_, so that another thread can supply the
 * PIN.
 */
#include "HostApiPairing.h"

#include <openssl/rand.h>

#include <algorithm>

#include <stdexcept>

namespace twtesthost {

namespace {

constexpr size_t SECRET_BYTES = 16;
constexpr size_t PADDED_HASH_BYTES = 32;

std::string randomBytes(size_t length) {
    std::string bytes(length, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), int(length)) != 1) {
        throw std::runtime_error("test host pairing: no random bytes");
    }
    return bytes;
}

// A missing argument reads as an empty string, so callers treat absent and empty alike.
std::string argument(const std::map<std::string, std::string>& arguments, const std::string& name) {
    const auto found = arguments.find(name);
    return found == arguments.end() ? std::string() : found->second;
}

// A refusal also carries status code 200; the client sees it from a paired value of 0.
std::string pairAnswer(bool paired, const std::string& name = std::string(), const std::string& value = {}) {
    std::string body = "<paired>" + std::string(paired ? "1" : "0") + "</paired>";
    if (!name.empty()) {
        body += "<" + name + ">" + value + "</" + name + ">";
    }
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><root status_code=\"200\">" + body + "</root>";
}

const std::string STATUS_500 = "<root status_code=\"500\" status_message=\"Pairing failed on the host\"/>";

// The phrase decides first for stage 1; stages 2 to 4 are known by the argument they carry, and 0
// means no stage matched.
int stageOf(const std::map<std::string, std::string>& arguments) {
    const std::string phrase = argument(arguments, "phrase");
    if (phrase == "getservercert") {
        return 1;
    }
    if (arguments.count("clientchallenge")) {
        return 2;
    }
    if (arguments.count("serverchallengeresp")) {
        return 3;
    }
    if (arguments.count("clientpairingsecret")) {
        return 4;
    }
    return phrase == "pairchallenge" ? 5 : 0;
}

} // namespace

// The hash choice and the host certificate's signature stay the same for every run, so they are
// worked out once.
HostApiPairing::HostApiPairing(const HostApiCertificates& certificates, const std::string& appVersion)
    : certificates_(certificates), hash_(pairingHashFor(appVersion)),
      hostSignature_(certificateSignature(certificates.host.certificatePem)) {}

void HostApiPairing::setFaults(const PairingFaults& faults) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_ = faults;
}

// The PIN stays available until a stage 1 request takes it, so it may be entered before the client
// asks.
void HostApiPairing::enterPin(const std::string& pin) {
    std::lock_guard<std::mutex> lock(mutex_);
    pin_ = pin;
    pinEntered_ = true;
    changed_.notify_all();
}

// pinRequested_ is set only when stage 1 has to wait, so a request served by a bound PIN does not
// end this wait. Once set it stays set, and later calls return true at once.
bool HostApiPairing::waitForPinRequest(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return pinRequested_; });
}

// A bound PIN serves one stage 1 request from that device without any waiting; binding again
// before then replaces it.
void HostApiPairing::bindPin(const std::string& deviceName, const std::string& pin) {
    std::lock_guard<std::mutex> lock(mutex_);
    boundPins_[deviceName] = pin;
}

std::vector<std::string> HostApiPairing::pendingRequests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pendingIds_;
}

// Approval is tied to one id, so of several waiting requests only that one proceeds. The id leaves
// the list here, which makes a second approval return false.
bool HostApiPairing::approvePending(const std::string& id, const std::string& pin) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(pendingIds_.begin(), pendingIds_.end(), id) == pendingIds_.end()) {
        return false;
    }
    pendingIds_.erase(std::find(pendingIds_.begin(), pendingIds_.end(), id));
    approvedPins_[id] = pin;
    changed_.notify_all();
    return true;
}

// Wakes the waiting stage 1 requests, which then answer not paired unless they were approved. The
// flag stays set, so later requests do not block either.
void HostApiPairing::shutdown() {
    std::lock_guard<std::mutex> lock(mutex_);
    shutdown_ = true;
    changed_.notify_all();
}

std::string HostApiPairing::handle(const std::string& scheme, const std::string& command,
                                   const std::map<std::string, std::string>& arguments,
                                   const std::string& tlsCertificatePem) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Clearing the key ends any run in progress, so stages 2 to 5 are refused until a new stage 1.
    // The early return keeps unpair requests out of stages_.
    if (command == "unpair") {
        ++unpairs_;
        key_.clear();
        return pairAnswer(false);
    }
    const int stage = stageOf(arguments);
    std::string answer;
    // Faults are tested before the stage runs, so a faulted stage changes no pairing state. With
    // status500AtStage at 3, for example, challengeAnswer_ stays empty and a following stage 4 is
    // refused.
    if (stage == 0) {
        answer = pairAnswer(false);
    } else if (faults_.status500AtStage == stage) {
        answer = STATUS_500;
    } else if (faults_.notPairedAtStage == stage) {
        answer = pairAnswer(false);
    } else if (stage == 1) {
        answer = stage1(arguments, lock);
    } else if (key_.empty()) {
        answer = pairAnswer(false); // no run in progress
    } else if (stage == 2) {
        answer = stage2(fromHex(argument(arguments, "clientchallenge")));
    } else if (stage == 3) {
        answer = stage3(fromHex(argument(arguments, "serverchallengeresp")));
    } else if (stage == 4) {
        answer = stage4(fromHex(argument(arguments, "clientpairingsecret")));
    } else {
        // Stage 5 compares the certificate of the TLS connection, so it is refused over any other
        // scheme.
        answer = scheme == "https" ? stage5(tlsCertificatePem) : pairAnswer(false);
    }
    // The record is added after the stage has finished, so a stage 1 still waiting for its PIN is
    // not in the list yet.
    stages_.push_back(PairingStageRecord{stage, scheme, argument(arguments, "devicename"), answer});
    return answer;
}

std::string HostApiPairing::stage1(const std::map<std::string, std::string>& arguments,
                                   std::unique_lock<std::mutex>& lock) {
    const std::string salt = fromHex(argument(arguments, "salt"));
    const std::string clientCertificatePem = fromHex(argument(arguments, "clientcert"));
    std::string pin;
    const auto bound = boundPins_.find(argument(arguments, "devicename"));
    // With silentStage1 neither a bound nor an entered PIN is used; only an approval or shutdown
    // ends the wait.
    if (bound != boundPins_.end() && !faults_.silentStage1) {
        pin = bound->second;
        boundPins_.erase(bound);
    } else {
        const std::string id = std::to_string(++nextPendingId_);
        pendingIds_.push_back(id);
        pinRequested_ = true;
        changed_.notify_all();
        // The wait releases mutex_, letting enterPin, approvePending and shutdown in. Their
        // notify_all wakes every waiter, and each one checks its own id again.
        changed_.wait(lock, [&] {
            return shutdown_ || (pinEntered_ && !faults_.silentStage1) || approvedPins_.count(id) != 0;
        });
        // approvePending has removed the id already, but after an entered PIN or a shutdown it is
        // still listed; removing an absent id does nothing.
        pendingIds_.erase(std::remove(pendingIds_.begin(), pendingIds_.end(), id), pendingIds_.end());
        const auto approved = approvedPins_.find(id);
        // An approval for this id wins over shutdown, and shutdown wins over an entered PIN.
        // Clearing pinEntered_ makes one entered PIN serve one request.
        if (approved != approvedPins_.end()) {
            pin = approved->second;
            approvedPins_.erase(approved);
        } else if (shutdown_) {
            return pairAnswer(false);
        } else {
            pin = pin_;
            pinEntered_ = false;
        }
    }
    // Results of an earlier run are dropped here, so its client answer cannot count in this one.
    checks_ = PairingChecks{};
    challengeAnswer_.clear();
    if (salt.size() != 16 || clientCertificatePem.empty()) {
        key_.clear();
        return pairAnswer(false);
    }
    clientCertificatePem_ = clientCertificatePem;
    // A non-empty key_ is also what tells handle() that a run is in progress.
    key_ = pairingKey(hash_, salt, pin);
    // This fault reports success with an empty certificate, the key being set all the same.
    if (faults_.alreadyPairing) {
        return pairAnswer(true, "plaincert", "");
    }
    const std::string plaincert =
        faults_.garbagePlaincert
            ? std::string("-----BEGIN CERTIFICATE-----\ngarbage\n-----END CERTIFICATE-----\n")
            : certificates_.host.certificatePem;
    return pairAnswer(true, "plaincert", toHex(plaincert));
}

std::string HostApiPairing::stage2(const std::string& encryptedChallenge) {
    if (encryptedChallenge.size() != 16) {
        return pairAnswer(false);
    }
    const std::string clientChallenge = aesEcb(false, key_, encryptedChallenge);
    // Both values are drawn anew in each run and kept: stage 3 reveals and signs the secret, stage
    // 4 checks the client's proof against the challenge.
    serverSecret_ = randomBytes(SECRET_BYTES);
    serverChallenge_ = randomBytes(16);
    const std::string response = challengeAnswer(hash_, key_, clientChallenge, hostSignature_, serverSecret_,
                                                 serverChallenge_, faults_.shortChallengeResponse ? 32 : 0);
    return pairAnswer(true, "challengeresponse", toHex(response));
}

std::string HostApiPairing::stage3(const std::string& encryptedAnswer) {
    if (encryptedAnswer.size() != PADDED_HASH_BYTES) {
        return pairAnswer(false);
    }
    checks_.challengeAnswerReceived = true;
    // The client's answer can only be stored for now, because checking it takes the client secret
    // that arrives in stage 4.
    challengeAnswer_ = aesEcb(false, key_, encryptedAnswer);
    const PemIdentity& signer = faults_.foreignSigner ? certificates_.impostor : certificates_.host;
    // The secret's 16 bytes come first, then the signature over them: 16 + 256 = 272 bytes with a
    // 2048-bit RSA key. A positive pairingSecretBytes cuts this or pads it with zeros to that
    // size.
    std::string secret = serverSecret_ + signSha256(signer.privateKeyPem, serverSecret_);
    if (faults_.pairingSecretBytes > 0) {
        secret.resize(faults_.pairingSecretBytes);
    }
    return pairAnswer(true, "pairingsecret", toHex(secret));
}

std::string HostApiPairing::stage4(const std::string& clientPairingSecret) {
    // Exactly 16 bytes would be a secret with no signature, so more are required. An empty
    // challengeAnswer_ means stage 3 was not completed in this run.
    if (clientPairingSecret.size() <= SECRET_BYTES || challengeAnswer_.empty()) {
        return pairAnswer(false);
    }
    const std::string clientSecret = clientPairingSecret.substr(0, SECRET_BYTES);
    const std::string signature = clientPairingSecret.substr(SECRET_BYTES);
    checks_.clientSignatureValid = verifySha256(clientCertificatePem_, clientSecret, signature);
    // Recomputes the hash the client should have sent in stage 3: the server challenge, the client
    // certificate's signature and the client secret, in that order. The digest is padded to the 32
    // bytes of the stored answer, so a 20-byte one gets 12 zeros.
    std::string expected =
        pairingDigest(hash_, serverChallenge_ + certificateSignature(clientCertificatePem_) + clientSecret);
    expected.resize(PADDED_HASH_BYTES, '\0');
    checks_.clientProofValid = expected == challengeAnswer_;
    return pairAnswer(checks_.clientSignatureValid && checks_.clientProofValid);
}

std::string HostApiPairing::stage5(const std::string& tlsCertificatePem) {
    // Comparing DER ignores differences in PEM layout. The empty test keeps two certificates that
    // both fail to convert from counting as equal.
    const std::string der = certificateDer(clientCertificatePem_);
    checks_.tlsCertificateMatched = !der.empty() && certificateDer(tlsCertificatePem) == der;
    const bool paired =
        checks_.tlsCertificateMatched && checks_.clientSignatureValid && checks_.clientProofValid;
    // The certificate is remembered only when stage 4's two checks also held, so reaching stage 5
    // is not enough.
    if (paired) {
        pairedDer_.insert(der);
    }
    return pairAnswer(paired);
}

bool HostApiPairing::isPaired(const std::string& certificatePem) const {
    const std::string der = certificateDer(certificatePem);
    std::lock_guard<std::mutex> lock(mutex_);
    return !der.empty() && pairedDer_.count(der) != 0;
}

int HostApiPairing::unpairCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return unpairs_;
}

// Returns a copy made under the lock, so the caller can go through it while further requests are
// handled.
std::vector<PairingStageRecord> HostApiPairing::stages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stages_;
}

PairingChecks HostApiPairing::checks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return checks_;
}

} // namespace twtesthost
