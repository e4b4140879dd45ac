#pragma once

// The per-user single-instance guard of the graphical start: a second start hands one line ("show" or
// its invitation link) to the running instance over a local socket and exits; the running instance
// raises its main window and passes a decoded invitation to the window's openInvitation function.
// GUI thread only.
#include "InvitationLink.h"

#include <QPointer>
#include <QString>

class QLocalServer;
class QLocalSocket;
class QWindow;

// The invitation waiting for the main window; empty when none. Start-up fills it for an invitation
// start, the guard for a received link.
extern Invitation pendingInvitation;
// The main QML window, null until start-up has loaded it.
extern QPointer<QWindow> rootWindow;
// The listening guard, a child of the application object; null when listening failed.
extern QPointer<QLocalServer> instanceServer;

// "Pebblecast.Client.Instance", or "Pebblecast.Client.Preview.Instance" while PEBBLECAST_UI_PREVIEW
// is set; fixed by the first call.
QString instanceServerName();

// The client side, then the server: when an instance is running, hands it `invitationLink` (an empty
// link sends "show") and returns true, and start-up then returns 0. Otherwise removes a stale socket,
// starts listening as instanceServer and returns false; a failure to listen is logged and leaves no guard.
bool handOffToRunningInstance(const QString& invitationLink);

// Accepts every pending connection of instanceServer and brings rootWindow to the front.
void handleInstanceConnections();

// Handles the connection's line once it is complete: a valid invitation link replaces
// pendingInvitation and is handed on; the connection is then deleted later.
void readInstanceLine(QLocalSocket* connection);

// Hands pendingInvitation to rootWindow's openInvitation and empties it; nothing while either is missing.
void openPendingInvitation();
