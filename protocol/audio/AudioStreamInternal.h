// The audio stream's step between the RTP audio queue and the renderer, for the receive and decoder
// threads of AudioStream.cpp.
#pragma once

#include "RtpAudioQueue.h"

// Submits one packet that the RTP audio queue handed on: a lost packet (length 0) as (null, 0); else the
// payload after the RTP header, decrypted (AES-128-CBC with sessionAesKey, IV from the key id plus the
// sequence number) when audio encryption is on. A packet that does not decrypt is logged and not
// submitted. Uses the state of audioStreamInit; called by one thread at a time.
void decryptAndSubmitAudio(const AUDIO_PACKET_ENTRY& entry);
