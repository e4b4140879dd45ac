#pragma once
// Protection of stored secrets for the current user. The stored text is "dpapi:v1:" followed by the
// standard Base64 of a sealed blob; on Linux the blob is sealed with a per-user key (see
// platform/CredentialProtection.h), so it opens only for the same user on the same machine. Every
// temporary copy of a plain secret or a blob is overwritten with zeros before it is released. The
// store keeps no state; every output text is cleared before an operation starts.

#include <QString>

namespace DpapiCredentialStore {

// The prefix of a stored credential, case-sensitive.
inline constexpr char STORED_PREFIX[] = "dpapi:v1:";

// Protects `plain` as stored text. On failure returns false with "CryptProtectData 失败：…".
bool protect(const QString& plain, QString& stored, QString* error = nullptr);

// Opens stored text. Fails with "不是 dpapi:v1 密文" without the prefix, with
// "密文格式不合法（base64 为空或无法解析）" when the Base64 is empty, and with "CryptUnprotectData 失败：…"
// when the blob does not open for this user.
bool unprotect(const QString& stored, QString& plain, QString* error = nullptr);

// Empty text gives true and empty `plain`; prefixed text the result of unprotect; any other text is a
// plain secret from an older file and is returned as it is.
bool decodeStored(const QString& stored, QString& plain, QString* error = nullptr);

// The system's text of an error code: "%1（错误码 %2）", or "Windows 错误码 %1" when the system has none.
QString windowsErrorText(quint32 code);

// The private directory that holds the per-user key.
QString keyDirectory();

} // namespace DpapiCredentialStore
