#pragma once

// Where the single-instance socket lives on Linux: the user's runtime folder ($XDG_RUNTIME_DIR, or Qt's
// own per-user 0700 folder when that is unset), never the shared temporary folder where another user
// could take the name first, and never the abstract namespace, which has no permissions.
#include <QString>

// The full socket path for `serverName`, used alike for listening, connecting and removal.
QString instanceSocketPath(const QString& serverName);
