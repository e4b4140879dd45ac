// The host's side of the pairing arithmetic on OpenSSL EVP: the PIN key, AES-128-ECB of whole blocks,
// the challenge answer, SHA-256 RSA signatures and a certificate's signature bytes. Byte strings are
// std::string; every function throws std::runtime_error when OpenSSL refuses its input.
#pragma once

#include <string>

namespace twtesthost {

enum class PairingHash { Sha1, Sha256 };

// SHA-1 when the first number of `appVersion` is below 7, else SHA-256.
PairingHash pairingHashFor(const std::string& appVersion);
std::string pairingDigest(PairingHash hash, const std::string& data);
// The first 16 bytes of H(salt ‖ pin).
std::string pairingKey(PairingHash hash, const std::string& salt, const std::string& pin);
// AES-128-ECB without padding over whole blocks; `data` must be a multiple of 16 bytes.
std::string aesEcb(bool encrypting, const std::string& key, const std::string& data);
// H(clientChallenge ‖ hostSignature ‖ serverSecret) ‖ serverChallenge, zero-padded to whole blocks and
// encrypted with `key`; `keepBytes` > 0 cuts the plaintext to that many bytes first.
std::string challengeAnswer(PairingHash hash, const std::string& key, const std::string& clientChallenge,
                            const std::string& hostSignature, const std::string& serverSecret,
                            const std::string& serverChallenge, size_t keepBytes = 0);
// A SHA-256 RSA signature (PKCS #1 v1.5) of `data`, and its check with a certificate's key.
std::string signSha256(const std::string& privateKeyPem, const std::string& data);
bool verifySha256(const std::string& certificatePem, const std::string& data, const std::string& signature);
// The raw contents of a PEM certificate's signature value.
std::string certificateSignature(const std::string& certificatePem);
// The DER form of a PEM certificate; empty when it does not parse.
std::string certificateDer(const std::string& certificatePem);

std::string toHex(const std::string& bytes);
// Hex text in either case; empty when it is not whole hex pairs.
std::string fromHex(const std::string& text);

} // namespace twtesthost
