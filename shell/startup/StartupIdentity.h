#pragma once
// Steps 1 to 3: the application's identity and style, and portable or installed mode.

// The desktop file name, also the window class of SDL's windows.
inline constexpr char DESKTOP_FILE_NAME[] = "com.rowanq.Pebblecast";

// Step 1: QT_QUICK_CONTROLS_STYLE "Basic", and SDL told that the program has its own entry point.
void announceEntryPoint();

// Step 2: version "2.3.7", the organisation ("Pebblecast UI Preview" while PEBBLECAST_UI_PREVIEW is
// set), its domain, the application and display names, and the Quick Controls style "Basic".
void setApplicationIdentity();

// Step 3: with "portable.dat" in the working directory, INI settings there for the user and the system
// scope; then AppPaths::initialize. Returns whether the run is portable.
bool choosePortableMode();
