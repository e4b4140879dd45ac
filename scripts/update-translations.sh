#!/usr/bin/env bash
# Regenerates the interface's translation catalogs, languages/qml_<code>.ts for every code of
# languages/codes.txt, from the translated texts (qsTr, qsTranslate) of the QML documents in gui/.
# New texts enter each catalog unfinished, texts gone from gui/ leave it, and the translations of texts
# that stayed are kept. Then translate the new texts of qml_de.ts, qml_zh_CN.ts and qml_zh_TW.ts (Qt
# Linguist, or the <translation> elements by hand, removing type="unfinished"); the catalog check of
# ctest fails until they are. LUPDATE names another lupdate than Qt 6's.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
lupdate=${LUPDATE:-/usr/lib/qt6/bin/lupdate}

cd "$root"
mapfile -t codes < languages/codes.txt
for code in "${codes[@]}"; do
    "$lupdate" -silent -no-obsolete -locations none -extensions qml -source-language en \
        -target-language "$code" gui -ts "languages/qml_$code.ts"
done
echo "updated ${#codes[@]} catalogs in languages/"
