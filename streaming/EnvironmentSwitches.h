#pragma once

// Switches read from the environment on every call: an integer switch counts only when its variable
// holds an integer.

// False only when "HAS_DESKTOP_ENVIRONMENT" holds the integer 0.
bool detectDesktopEnvironment();

// True when "GL_IS_SLOW" holds a non-zero integer: OpenGL-based renderers are then tried last.
bool isGlSlow();
