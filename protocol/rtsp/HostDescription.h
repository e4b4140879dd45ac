// What the client learns from the stream description that the host returns for RTSP DESCRIBE.
#pragma once

// Scans the host's description (NUL-terminated text, searched as text) and stores in connectionState:
// the negotiated video format (from the connection's videoFormats and the host's codec-mode bits
// serverCodecModeSupport, SCM_*), hostSupportsRfi, hostFeatureFlags, hostEncryptionSupported,
// hostEncryptionRequested and the Opus layouts. Absent values read as 0 / false. Returns 0, or the
// negative result of parseOpusLayouts.
int applyHostDescription(const char* description, int serverCodecModeSupport);
