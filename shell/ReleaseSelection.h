#pragma once

// The rules by which the update checker reads a release reply: the version text rule, the
// newer-than-running rule and the choice of the release to offer. Pure functions, thread-safe.
#include <QJsonObject>
#include <QString>
#include <QVersionNumber>

namespace ReleaseSelection {

inline constexpr char INSTALLER_ASSET[] = "Pebblecast-Client-Setup.exe";

// An optional "v" or "V" and three or four numbers of one to six digits joined by dots, nothing else
// (white space around is trimmed); trailing zero segments are removed. A null version for any other text.
QVersionNumber parseVersion(const QString& text);

// Whether `candidate` is greater than the running version; a running version ending in "-test.N" is a
// test build, and then an equal candidate is newer too. False when either does not parse.
bool isNewerThanRunning(const QString& candidate, const QString& runningVersion);

// The tag of the release to offer, or an empty text: the release is neither draft nor pre-release
// (missing counts as true), its tag starts with a lower-case "v", has no white space around it and is
// newer than the running version,
// and an installer asset is uploaded with a size above 0.
QString selectRelease(const QJsonObject& release, const QString& runningVersion);

// The release page of `tag` under the repository's release web address.
QString releasePageAddress(const QString& releaseWebUrl, const QString& tag);

} // namespace ReleaseSelection
