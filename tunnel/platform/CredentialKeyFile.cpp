#include "CredentialKeyFile.h"

#include <cerrno>
#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string keyPath(const std::string& directory) {
    return directory + "/" + CREDENTIAL_KEY_FILE_NAME;
}

// Creates every missing component of `directory` with mode 0700 and narrows the last one to 0700.
int ensurePrivateDirectory(const std::string& directory) {
    for (size_t slash = directory.find('/', 1);; slash = directory.find('/', slash + 1)) {
        const std::string prefix = directory.substr(0, slash);
        if (!prefix.empty() && mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            return errno;
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    struct stat info {};
    if (stat(directory.c_str(), &info) != 0) {
        return errno;
    }
    if (!S_ISDIR(info.st_mode)) {
        return ENOTDIR;
    }
    if ((info.st_mode & 0077) != 0 && chmod(directory.c_str(), 0700) != 0) {
        return errno;
    }
    return 0;
}

int writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += written;
        size -= size_t(written);
    }
    return 0;
}

// Writes `key` to a fresh temporary file of the directory and links it in as the key file.
// Returns 0, EEXIST when a key file exists already, or another errno value.
int publishKey(const std::string& directory, const SecretBytes& key) {
    std::string temporary = directory + "/.credential.key.XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    int error = fchmod(fd, 0600) != 0 ? errno : 0;
    if (error == 0) {
        error = writeAll(fd, key.data(), key.size());
    }
    if (error == 0 && fsync(fd) != 0) {
        error = errno;
    }
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && link(temporary.c_str(), keyPath(directory).c_str()) != 0) {
        error = errno;
    }
    unlink(temporary.c_str());
    if (error == 0) {
        const int dirFd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            fsync(dirFd);
            close(dirFd);
        }
    }
    return error;
}

} // namespace

int credentialKeyLoad(const std::string& directory, SecretBytes& key) {
    key.wipe();
    const int fd = open(keyPath(directory).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return errno;
    }
    // One byte more than a key, so that a longer file is told from a key.
    SecretBytes buffer(CREDENTIAL_KEY_SIZE + 1);
    size_t filled = 0;
    int error = 0;
    while (filled < buffer.size()) {
        const ssize_t got = read(fd, buffer.data() + filled, buffer.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = errno;
            break;
        }
        if (got == 0) {
            break;
        }
        filled += size_t(got);
    }
    close(fd);
    if (error != 0) {
        return error;
    }
    if (filled != CREDENTIAL_KEY_SIZE) {
        return EINVAL;
    }
    key = SecretBytes(buffer.data(), CREDENTIAL_KEY_SIZE);
    return 0;
}

int credentialKeyLoadOrCreate(const std::string& directory, SecretBytes& key) {
    int error = ensurePrivateDirectory(directory);
    if (error != 0) {
        return error;
    }
    error = credentialKeyLoad(directory, key);
    if (error != ENOENT) {
        return error;
    }
    SecretBytes fresh(CREDENTIAL_KEY_SIZE);
    if (RAND_bytes(fresh.data(), int(fresh.size())) != 1) {
        return EIO;
    }
    error = publishKey(directory, fresh);
    if (error == EEXIST) {
        return credentialKeyLoad(directory, key);
    }
    if (error == 0) {
        key = std::move(fresh);
    }
    return error;
}
