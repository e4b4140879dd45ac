// The client's session description: the payload of the RTSP ANNOUNCE, which tells the host the stream
// configuration as a list of attributes chosen by host generation, host version and host kind.
#pragma once

// Builds the description from connectionState (host version and address, stream settings, negotiated
// format, video port, what the host's description offered, renderer capabilities), with
// clientVersionNumber (10-14) in its origin line. While it builds, it settles what the streams then use:
// connectionState.encryptionEnabled, audioEncryptionOn, audioPacketDuration and highQualityAudio; with
// video encryption on, settings.packetSize is lowered by 32 (the size sent). Returns the malloc'd,
// NUL-terminated text with its length (terminator excluded) in *length, or null when memory runs out.
char* buildSdpOffer(int clientVersionNumber, int* length);
