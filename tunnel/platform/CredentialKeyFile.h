#pragma once
// The per-user key that binds stored credentials to this user on this machine: 256 random bits in
// "credential.key" (mode 0600) inside a private directory (mode 0700).

#include "SecretBytes.h"

#include <cstddef>
#include <string>

constexpr size_t CREDENTIAL_KEY_SIZE = 32;
inline constexpr const char CREDENTIAL_KEY_FILE_NAME[] = "credential.key";

// Reads the key of `directory`. Returns 0, ENOENT when there is no key file, EINVAL when the file does
// not hold exactly one key, or the errno of the failed operation; `key` is empty on failure.
int credentialKeyLoad(const std::string& directory, SecretBytes& key);

// Reads the key of `directory`, making it first when there is none. The directory is created 0700 (an
// existing one is narrowed to 0700); a new key is written whole to a temporary 0600 file, synced and then
// linked into place, so no reader ever sees part of a key. When another thread or process links its key
// first, that key is read and used. Returns 0 or an errno value (ENOTDIR when a file blocks the directory,
// EIO when the random source fails); `key` is empty on failure.
int credentialKeyLoadOrCreate(const std::string& directory, SecretBytes& key);
