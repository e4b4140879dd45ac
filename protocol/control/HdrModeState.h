// The HDR mode the host announced on the control stream and the metadata that came with it. Written by
// the control stream's receive thread, read from any thread (ScIsHdrModeActive, ScGetHdrMetadata and
// the HDR callback). The state lives as long as the process, so late readers are always safe.
#pragma once

#include "StreamCore.h"

// HDR off and zero metadata; for the start of a connection.
void resetHdrModeState();

// Sets the mode; with metadata, also replaces the stored metadata.
void setHdrModeState(bool enabled, const HDR_METADATA* metadata);

bool hdrModeActive();
