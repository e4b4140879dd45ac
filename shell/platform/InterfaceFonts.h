// The interface's font families on Linux. The documents name the Windows families "Microsoft YaHei UI"
// and "Cascadia Mono"; this maps them onto installed families with the same coverage.
#pragma once

// Substitutes "Noto Sans CJK SC" for "Microsoft YaHei UI" and "DejaVu Sans Mono" for "Cascadia Mono".
// Call once on the GUI thread after the QGuiApplication exists and before a QML engine loads documents;
// calling it again changes nothing.
void substituteInterfaceFonts();
