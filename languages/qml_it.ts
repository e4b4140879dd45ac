<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it" sourcelanguage="en">
<context>
    <name>AppView</name>
    <message>
        <source>Resume Game</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit Game</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Launch Game</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Direct Launch</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Launch this app immediately when the host is selected, bypassing the app selection grid.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide Game</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide this game from the app grid. To access hidden games, right-click on the host and choose %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>View All Apps</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This computer doesn&apos;t seem to have any applications or some applications are hidden</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to quit %1? Any unsaved progress will be lost.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CliPair</name>
    <message>
        <source>Establishing connection to PC...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pairing... Please enter &apos;%1&apos; on %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pairing completed successfully</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CliQuitStreamSegue</name>
    <message>
        <source>Establishing connection to PC...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quitting app...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CliStartStreamSegue</name>
    <message>
        <source>Establishing connection to PC...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading app list...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to quit %1? Any unsaved progress will be lost.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>GamepadMapper</name>
    <message>
        <source>Gamepad Mapping</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QuitSegue</name>
    <message>
        <source>Quitting %1...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingsView</name>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Basic Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resolution and FPS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Setting values too high for your PC or network connection may cause lag, stuttering, or errors.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Custom</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 FPS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Custom (%1 FPS)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Video bitrate:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lower the bitrate on slower connections. Raise the bitrate to increase image quality.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Video bitrate: %1 Mbps</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use Default (%1 Mbps)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Display mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fullscreen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Borderless windowed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Windowed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(Recommended)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fullscreen generally provides the best performance, but borderless windowed may work better with features like macOS Spaces, Alt+Tab, screenshot tools, on-screen overlays, etc.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>V-Sync</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disabling V-Sync allows sub-frame rendering latency, but it can display visible tearing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Frame pacing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Frame pacing reduces micro-stutter by delaying frames that come in too early</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable HDR</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The stream will be HDR-capable, but some games may require an HDR monitor on your host PC to enable HDR mode.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>HDR streaming is not supported on this PC.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio configuration</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stereo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>5.1 surround sound</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>7.1 surround sound</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mute host PC speakers while streaming</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You must restart any game currently in progress for this setting to take effect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mute audio stream when Tidewatch is not the active window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mutes Tidewatch&apos;s audio when you Alt+Tab out of the stream or click on a different window.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Host Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Optimize game settings for streaming</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit app on host PC after ending stream</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This will close the app or game you are streaming when you end your stream. You will lose any unsaved progress!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>UI Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Language</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GUI display mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximized</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show connection quality warnings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show configuration warnings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Discord Rich Presence integration</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Updates your Discord status to display the name of the game you&apos;re streaming.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep the display awake while streaming</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Prevents the screensaver from starting or the display from going to sleep while streaming.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Optimize mouse for remote desktop instead of games</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This enables seamless mouse control without capturing the client&apos;s mouse cursor. It is ideal for remote desktop usage but will not work in most games.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can toggle this while streaming using Ctrl+Alt+Shift+M.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>NOTE: Due to a bug in GeForce Experience, this option may not work properly if your host PC has multiple monitors.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Capture system keyboard shortcuts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This enables the capture of system-wide keyboard shortcuts like Alt+Tab that would normally be handled by the client OS while streaming.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>NOTE: Certain keyboard shortcuts like Ctrl+Alt+Del on Windows cannot be intercepted by any application, including Tidewatch.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>in fullscreen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>always</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use touchscreen as a virtual trackpad</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>When checked, the touchscreen acts like a trackpad. When unchecked, the touchscreen will directly control the mouse pointer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Swap left and right mouse buttons</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reverse mouse scrolling direction</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gamepad Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Swap A/B and X/Y gamepad buttons</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This switches gamepads into a Nintendo-style button layout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Force gamepad #1 always connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Forces a single gamepad to always stay connected to the host, even if no gamepads are actually connected to this PC.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only enable this option when streaming a game that doesn&apos;t support gamepads being connected after startup.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable mouse control with gamepads by holding the &apos;Start&apos; button</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Process gamepad input when Tidewatch is in the background</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allows Tidewatch to capture gamepad inputs even if it&apos;s not the current window in focus</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Advanced Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Video decoder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatic (Recommended)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Force software decoding</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Force hardware decoding</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Video codec</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>H.264</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>HEVC (H.265)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AV1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Renderer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable YUV 4:4:4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Good for streaming desktop and text-heavy games, but not recommended for fast-paced games.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unlock bitrate limit (Experimental)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This unlocks extremely high video bitrates for use with Sunshine hosts. It should only be used when streaming over an Ethernet LAN connection.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatically find PCs on the local network (Recommended)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatically detect blocked connections (Recommended)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show performance stats while streaming</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Display real-time stream performance information while streaming.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can toggle it at any time while streaming using Ctrl+Alt+Shift+S or Select+L1+R1+X.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The performance overlay is not supported on Steam Link or Raspberry Pi.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Custom resolutions are not officially supported by GeForce Experience, so it will not set your host display resolution. You will need to set it manually while in game.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resolutions that are not supported by your client or host PC may cause streaming errors.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter a custom resolution:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter a custom frame rate:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>StreamSegue</name>
    <message>
        <source>Resuming %1...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Starting %1...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Starting %1 failed: Error %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check your firewall and port forwarding rules for port(s): %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This PC&apos;s Internet connection is blocking Tidewatch. Streaming over the Internet may not work while connected to this network.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tip:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Press %1 to disconnect your session</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
