<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>AppView</name>
    <message>
        <source>Resume Game</source>
        <translation>Spiel fortsetzen</translation>
    </message>
    <message>
        <source>Quit Game</source>
        <translation>Spiel beenden</translation>
    </message>
    <message>
        <source>Launch Game</source>
        <translation>Spiel starten</translation>
    </message>
    <message>
        <source>Direct Launch</source>
        <translation>Direktstart</translation>
    </message>
    <message>
        <source>Launch this app immediately when the host is selected, bypassing the app selection grid.</source>
        <translation>Diese App sofort starten, wenn der Host ausgewählt wird, ohne die App-Auswahl anzuzeigen.</translation>
    </message>
    <message>
        <source>Hide Game</source>
        <translation>Spiel ausblenden</translation>
    </message>
    <message>
        <source>Hide this game from the app grid. To access hidden games, right-click on the host and choose %1.</source>
        <translation>Dieses Spiel in der App-Übersicht ausblenden. Um ausgeblendete Spiele zu öffnen, klicken Sie mit der rechten Maustaste auf den Host und wählen Sie %1.</translation>
    </message>
    <message>
        <source>View All Apps</source>
        <translation>Alle Apps anzeigen</translation>
    </message>
    <message>
        <source>This computer doesn&apos;t seem to have any applications or some applications are hidden</source>
        <translation>Dieser Computer scheint keine Anwendungen zu haben, oder einige Anwendungen sind ausgeblendet</translation>
    </message>
    <message>
        <source>Are you sure you want to quit %1? Any unsaved progress will be lost.</source>
        <translation>Möchten Sie %1 wirklich beenden? Nicht gespeicherter Fortschritt geht verloren.</translation>
    </message>
</context>
<context>
    <name>CliPair</name>
    <message>
        <source>Establishing connection to PC...</source>
        <translation>Verbindung zum PC wird hergestellt...</translation>
    </message>
    <message>
        <source>Pairing... Please enter &apos;%1&apos; on %2.</source>
        <translation>Kopplung... Bitte geben Sie &apos;%1&apos; auf %2 ein.</translation>
    </message>
    <message>
        <source>Pairing completed successfully</source>
        <translation>Kopplung erfolgreich abgeschlossen</translation>
    </message>
</context>
<context>
    <name>CliQuitStreamSegue</name>
    <message>
        <source>Establishing connection to PC...</source>
        <translation>Verbindung zum PC wird hergestellt...</translation>
    </message>
    <message>
        <source>Quitting app...</source>
        <translation>App wird beendet...</translation>
    </message>
</context>
<context>
    <name>CliStartStreamSegue</name>
    <message>
        <source>Establishing connection to PC...</source>
        <translation>Verbindung zum PC wird hergestellt...</translation>
    </message>
    <message>
        <source>Loading app list...</source>
        <translation>App-Liste wird geladen...</translation>
    </message>
    <message>
        <source>Are you sure you want to quit %1? Any unsaved progress will be lost.</source>
        <translation>Möchten Sie %1 wirklich beenden? Nicht gespeicherter Fortschritt geht verloren.</translation>
    </message>
</context>
<context>
    <name>GamepadMapper</name>
    <message>
        <source>Gamepad Mapping</source>
        <translation>Gamepad-Zuordnung</translation>
    </message>
</context>
<context>
    <name>QuitSegue</name>
    <message>
        <source>Quitting %1...</source>
        <translation>%1 wird beendet...</translation>
    </message>
</context>
<context>
    <name>SettingsView</name>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Basic Settings</source>
        <translation>Grundeinstellungen</translation>
    </message>
    <message>
        <source>Resolution and FPS</source>
        <translation>Auflösung und FPS</translation>
    </message>
    <message>
        <source>Setting values too high for your PC or network connection may cause lag, stuttering, or errors.</source>
        <translation>Zu hohe Werte für Ihren PC oder Ihre Netzwerkverbindung können Verzögerungen, Ruckeln oder Fehler verursachen.</translation>
    </message>
    <message>
        <source>Custom</source>
        <translation>Benutzerdefiniert</translation>
    </message>
    <message>
        <source>%1 FPS</source>
        <translation>%1 FPS</translation>
    </message>
    <message>
        <source>Custom (%1 FPS)</source>
        <translation>Benutzerdefiniert (%1 FPS)</translation>
    </message>
    <message>
        <source>Video bitrate:</source>
        <translation>Video-Bitrate:</translation>
    </message>
    <message>
        <source>Lower the bitrate on slower connections. Raise the bitrate to increase image quality.</source>
        <translation>Verringern Sie die Bitrate bei langsamen Verbindungen. Erhöhen Sie die Bitrate für eine bessere Bildqualität.</translation>
    </message>
    <message>
        <source>Video bitrate: %1 Mbps</source>
        <translation>Video-Bitrate: %1 Mbit/s</translation>
    </message>
    <message>
        <source>Use Default (%1 Mbps)</source>
        <translation>Standard verwenden (%1 Mbit/s)</translation>
    </message>
    <message>
        <source>Display mode</source>
        <translation>Anzeigemodus</translation>
    </message>
    <message>
        <source>Fullscreen</source>
        <translation>Vollbild</translation>
    </message>
    <message>
        <source>Borderless windowed</source>
        <translation>Randloses Fenster</translation>
    </message>
    <message>
        <source>Windowed</source>
        <translation>Fenster</translation>
    </message>
    <message>
        <source>(Recommended)</source>
        <translation>(empfohlen)</translation>
    </message>
    <message>
        <source>Fullscreen generally provides the best performance, but borderless windowed may work better with features like macOS Spaces, Alt+Tab, screenshot tools, on-screen overlays, etc.</source>
        <translation>Vollbild bietet in der Regel die beste Leistung, ein randloses Fenster funktioniert aber oft besser mit Funktionen wie macOS Spaces, Alt+Tab, Bildschirmfoto-Werkzeugen, Bildschirm-Overlays usw.</translation>
    </message>
    <message>
        <source>V-Sync</source>
        <translation>V-Sync</translation>
    </message>
    <message>
        <source>Disabling V-Sync allows sub-frame rendering latency, but it can display visible tearing</source>
        <translation>Ohne V-Sync ist eine Darstellungslatenz unter einem Bild möglich, dabei kann aber sichtbares Tearing auftreten</translation>
    </message>
    <message>
        <source>Frame pacing</source>
        <translation>Bildtaktung</translation>
    </message>
    <message>
        <source>Frame pacing reduces micro-stutter by delaying frames that come in too early</source>
        <translation>Die Bildtaktung verringert Mikroruckler, indem sie zu früh eintreffende Bilder verzögert</translation>
    </message>
    <message>
        <source>Enable HDR</source>
        <translation>HDR aktivieren</translation>
    </message>
    <message>
        <source>The stream will be HDR-capable, but some games may require an HDR monitor on your host PC to enable HDR mode.</source>
        <translation>Der Stream unterstützt dann HDR, manche Spiele verlangen für den HDR-Modus aber einen HDR-Monitor am Host-PC.</translation>
    </message>
    <message>
        <source>HDR streaming is not supported on this PC.</source>
        <translation>HDR-Streaming wird auf diesem PC nicht unterstützt.</translation>
    </message>
    <message>
        <source>Audio Settings</source>
        <translation>Audioeinstellungen</translation>
    </message>
    <message>
        <source>Audio configuration</source>
        <translation>Audiokonfiguration</translation>
    </message>
    <message>
        <source>Stereo</source>
        <translation>Stereo</translation>
    </message>
    <message>
        <source>5.1 surround sound</source>
        <translation>5.1-Raumklang</translation>
    </message>
    <message>
        <source>7.1 surround sound</source>
        <translation>7.1-Raumklang</translation>
    </message>
    <message>
        <source>Mute host PC speakers while streaming</source>
        <translation>Lautsprecher des Host-PCs beim Streamen stummschalten</translation>
    </message>
    <message>
        <source>You must restart any game currently in progress for this setting to take effect</source>
        <translation>Laufende Spiele müssen neu gestartet werden, damit diese Einstellung wirkt</translation>
    </message>
    <message>
        <source>Mute audio stream when Tidewatch is not the active window</source>
        <translation>Audiostream stummschalten, wenn Tidewatch nicht das aktive Fenster ist</translation>
    </message>
    <message>
        <source>Mutes Tidewatch&apos;s audio when you Alt+Tab out of the stream or click on a different window.</source>
        <translation>Schaltet den Ton von Tidewatch stumm, wenn Sie den Stream mit Alt+Tab verlassen oder ein anderes Fenster anklicken.</translation>
    </message>
    <message>
        <source>Host Settings</source>
        <translation>Host-Einstellungen</translation>
    </message>
    <message>
        <source>Optimize game settings for streaming</source>
        <translation>Spieleinstellungen für das Streamen optimieren</translation>
    </message>
    <message>
        <source>Quit app on host PC after ending stream</source>
        <translation>App auf dem Host-PC nach dem Ende des Streams beenden</translation>
    </message>
    <message>
        <source>This will close the app or game you are streaming when you end your stream. You will lose any unsaved progress!</source>
        <translation>Damit wird die gestreamte App oder das Spiel geschlossen, wenn Sie den Stream beenden. Nicht gespeicherter Fortschritt geht verloren!</translation>
    </message>
    <message>
        <source>UI Settings</source>
        <translation>Oberflächeneinstellungen</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>Automatisch</translation>
    </message>
    <message>
        <source>GUI display mode</source>
        <translation>Anzeigemodus der Oberfläche</translation>
    </message>
    <message>
        <source>Maximized</source>
        <translation>Maximiert</translation>
    </message>
    <message>
        <source>Show connection quality warnings</source>
        <translation>Warnungen zur Verbindungsqualität anzeigen</translation>
    </message>
    <message>
        <source>Show configuration warnings</source>
        <translation>Konfigurationswarnungen anzeigen</translation>
    </message>
    <message>
        <source>Discord Rich Presence integration</source>
        <translation>Discord-Rich-Presence-Integration</translation>
    </message>
    <message>
        <source>Updates your Discord status to display the name of the game you&apos;re streaming.</source>
        <translation>Zeigt in Ihrem Discord-Status den Namen des gestreamten Spiels an.</translation>
    </message>
    <message>
        <source>Keep the display awake while streaming</source>
        <translation>Bildschirm beim Streamen aktiv halten</translation>
    </message>
    <message>
        <source>Prevents the screensaver from starting or the display from going to sleep while streaming.</source>
        <translation>Verhindert beim Streamen, dass der Bildschirmschoner startet oder der Bildschirm in den Ruhezustand wechselt.</translation>
    </message>
    <message>
        <source>Input Settings</source>
        <translation>Eingabeeinstellungen</translation>
    </message>
    <message>
        <source>Optimize mouse for remote desktop instead of games</source>
        <translation>Maus für Remotedesktop statt für Spiele optimieren</translation>
    </message>
    <message>
        <source>This enables seamless mouse control without capturing the client&apos;s mouse cursor. It is ideal for remote desktop usage but will not work in most games.</source>
        <translation>Damit lässt sich die Maus nahtlos steuern, ohne dass der Mauszeiger des Clients eingefangen wird. Das ist ideal für Remotedesktop, funktioniert aber in den meisten Spielen nicht.</translation>
    </message>
    <message>
        <source>You can toggle this while streaming using Ctrl+Alt+Shift+M.</source>
        <translation>Beim Streamen können Sie dies mit Strg+Alt+Umschalt+M umschalten.</translation>
    </message>
    <message>
        <source>NOTE: Due to a bug in GeForce Experience, this option may not work properly if your host PC has multiple monitors.</source>
        <translation>HINWEIS: Wegen eines Fehlers in GeForce Experience funktioniert diese Option möglicherweise nicht richtig, wenn Ihr Host-PC mehrere Monitore hat.</translation>
    </message>
    <message>
        <source>Capture system keyboard shortcuts</source>
        <translation>Systemweite Tastenkürzel erfassen</translation>
    </message>
    <message>
        <source>This enables the capture of system-wide keyboard shortcuts like Alt+Tab that would normally be handled by the client OS while streaming.</source>
        <translation>Damit werden beim Streamen systemweite Tastenkürzel wie Alt+Tab erfasst, die sonst das Betriebssystem des Clients verarbeiten würde.</translation>
    </message>
    <message>
        <source>NOTE: Certain keyboard shortcuts like Ctrl+Alt+Del on Windows cannot be intercepted by any application, including Tidewatch.</source>
        <translation>HINWEIS: Bestimmte Tastenkürzel wie Strg+Alt+Entf unter Windows kann keine Anwendung abfangen, auch Tidewatch nicht.</translation>
    </message>
    <message>
        <source>in fullscreen</source>
        <translation>im Vollbild</translation>
    </message>
    <message>
        <source>always</source>
        <translation>immer</translation>
    </message>
    <message>
        <source>Use touchscreen as a virtual trackpad</source>
        <translation>Touchscreen als virtuelles Trackpad verwenden</translation>
    </message>
    <message>
        <source>When checked, the touchscreen acts like a trackpad. When unchecked, the touchscreen will directly control the mouse pointer.</source>
        <translation>Wenn aktiviert, verhält sich der Touchscreen wie ein Trackpad. Wenn deaktiviert, steuert der Touchscreen den Mauszeiger direkt.</translation>
    </message>
    <message>
        <source>Swap left and right mouse buttons</source>
        <translation>Linke und rechte Maustaste vertauschen</translation>
    </message>
    <message>
        <source>Reverse mouse scrolling direction</source>
        <translation>Scrollrichtung der Maus umkehren</translation>
    </message>
    <message>
        <source>Gamepad Settings</source>
        <translation>Gamepad-Einstellungen</translation>
    </message>
    <message>
        <source>Swap A/B and X/Y gamepad buttons</source>
        <translation>Gamepad-Tasten A/B und X/Y vertauschen</translation>
    </message>
    <message>
        <source>This switches gamepads into a Nintendo-style button layout</source>
        <translation>Damit erhalten Gamepads eine Tastenbelegung wie bei Nintendo</translation>
    </message>
    <message>
        <source>Force gamepad #1 always connected</source>
        <translation>Gamepad 1 immer als verbunden melden</translation>
    </message>
    <message>
        <source>Forces a single gamepad to always stay connected to the host, even if no gamepads are actually connected to this PC.</source>
        <translation>Hält ein Gamepad immer mit dem Host verbunden, auch wenn an diesem PC gar kein Gamepad angeschlossen ist.</translation>
    </message>
    <message>
        <source>Only enable this option when streaming a game that doesn&apos;t support gamepads being connected after startup.</source>
        <translation>Aktivieren Sie diese Option nur für Spiele, die nach dem Start verbundene Gamepads nicht unterstützen.</translation>
    </message>
    <message>
        <source>Enable mouse control with gamepads by holding the &apos;Start&apos; button</source>
        <translation>Maussteuerung mit Gamepads durch Halten der Taste &apos;Start&apos; aktivieren</translation>
    </message>
    <message>
        <source>Process gamepad input when Tidewatch is in the background</source>
        <translation>Gamepad-Eingaben verarbeiten, wenn Tidewatch im Hintergrund ist</translation>
    </message>
    <message>
        <source>Allows Tidewatch to capture gamepad inputs even if it&apos;s not the current window in focus</source>
        <translation>Erlaubt Tidewatch, Gamepad-Eingaben zu erfassen, auch wenn es nicht das fokussierte Fenster ist</translation>
    </message>
    <message>
        <source>Advanced Settings</source>
        <translation>Erweiterte Einstellungen</translation>
    </message>
    <message>
        <source>Video decoder</source>
        <translation>Videodecoder</translation>
    </message>
    <message>
        <source>Automatic (Recommended)</source>
        <translation>Automatisch (empfohlen)</translation>
    </message>
    <message>
        <source>Force software decoding</source>
        <translation>Softwaredekodierung erzwingen</translation>
    </message>
    <message>
        <source>Force hardware decoding</source>
        <translation>Hardwaredekodierung erzwingen</translation>
    </message>
    <message>
        <source>Video codec</source>
        <translation>Videocodec</translation>
    </message>
    <message>
        <source>H.264</source>
        <translation>H.264</translation>
    </message>
    <message>
        <source>HEVC (H.265)</source>
        <translation>HEVC (H.265)</translation>
    </message>
    <message>
        <source>AV1</source>
        <translation>AV1</translation>
    </message>
    <message>
        <source>Renderer</source>
        <translation>Renderer</translation>
    </message>
    <message>
        <source>Enable YUV 4:4:4</source>
        <translation>YUV 4:4:4 aktivieren</translation>
    </message>
    <message>
        <source>Good for streaming desktop and text-heavy games, but not recommended for fast-paced games.</source>
        <translation>Gut für das Streamen des Desktops und textlastiger Spiele, für schnelle Spiele aber nicht empfohlen.</translation>
    </message>
    <message>
        <source>Unlock bitrate limit (Experimental)</source>
        <translation>Bitratenlimit aufheben (experimentell)</translation>
    </message>
    <message>
        <source>This unlocks extremely high video bitrates for use with Sunshine hosts. It should only be used when streaming over an Ethernet LAN connection.</source>
        <translation>Damit werden sehr hohe Video-Bitraten für Sunshine-Hosts freigegeben. Verwenden Sie dies nur beim Streamen über eine kabelgebundene LAN-Verbindung.</translation>
    </message>
    <message>
        <source>Automatically find PCs on the local network (Recommended)</source>
        <translation>PCs im lokalen Netzwerk automatisch finden (empfohlen)</translation>
    </message>
    <message>
        <source>Automatically detect blocked connections (Recommended)</source>
        <translation>Blockierte Verbindungen automatisch erkennen (empfohlen)</translation>
    </message>
    <message>
        <source>Show performance stats while streaming</source>
        <translation>Leistungsstatistik beim Streamen anzeigen</translation>
    </message>
    <message>
        <source>Display real-time stream performance information while streaming.</source>
        <translation>Zeigt beim Streamen Leistungsdaten des Streams in Echtzeit an.</translation>
    </message>
    <message>
        <source>You can toggle it at any time while streaming using Ctrl+Alt+Shift+S or Select+L1+R1+X.</source>
        <translation>Beim Streamen können Sie sie jederzeit mit Strg+Alt+Umschalt+S oder Select+L1+R1+X ein- und ausblenden.</translation>
    </message>
    <message>
        <source>The performance overlay is not supported on Steam Link or Raspberry Pi.</source>
        <translation>Die Leistungsanzeige wird auf Steam Link und Raspberry Pi nicht unterstützt.</translation>
    </message>
    <message>
        <source>Custom resolutions are not officially supported by GeForce Experience, so it will not set your host display resolution. You will need to set it manually while in game.</source>
        <translation>Benutzerdefinierte Auflösungen werden von GeForce Experience nicht offiziell unterstützt, daher stellt es die Bildschirmauflösung Ihres Hosts nicht ein. Sie müssen sie im Spiel selbst einstellen.</translation>
    </message>
    <message>
        <source>Resolutions that are not supported by your client or host PC may cause streaming errors.</source>
        <translation>Auflösungen, die Ihr Client oder Host-PC nicht unterstützt, können Streaming-Fehler verursachen.</translation>
    </message>
    <message>
        <source>Enter a custom resolution:</source>
        <translation>Benutzerdefinierte Auflösung eingeben:</translation>
    </message>
    <message>
        <source>Enter a custom frame rate:</source>
        <translation>Benutzerdefinierte Bildrate eingeben:</translation>
    </message>
</context>
<context>
    <name>StreamSegue</name>
    <message>
        <source>Resuming %1...</source>
        <translation>%1 wird fortgesetzt...</translation>
    </message>
    <message>
        <source>Starting %1...</source>
        <translation>%1 wird gestartet...</translation>
    </message>
    <message>
        <source>Starting %1 failed: Error %2</source>
        <translation>Start von %1 fehlgeschlagen: Fehler %2</translation>
    </message>
    <message>
        <source>Check your firewall and port forwarding rules for port(s): %1</source>
        <translation>Prüfen Sie die Firewall- und Portweiterleitungsregeln für folgende Ports: %1</translation>
    </message>
    <message>
        <source>This PC&apos;s Internet connection is blocking Tidewatch. Streaming over the Internet may not work while connected to this network.</source>
        <translation>Die Internetverbindung dieses PCs blockiert Tidewatch. Streaming über das Internet funktioniert in diesem Netzwerk möglicherweise nicht.</translation>
    </message>
    <message>
        <source>Tip:</source>
        <translation>Tipp:</translation>
    </message>
    <message>
        <source>Press %1 to disconnect your session</source>
        <translation>Drücken Sie %1, um die Sitzung zu trennen</translation>
    </message>
</context>
</TS>
