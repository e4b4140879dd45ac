#pragma once
// Step 22: the tunnel's configuration and its early start.

// Forms tarnet.ini's path in the application's local data location (created with its parents), starts
// the tunnel from it unless `invitationStart`, loads the facade's configuration, notes a configured
// tunnel without a Sunshine password, and registers the core's stop for the application's destruction.
void startTunnel(bool invitationStart);
