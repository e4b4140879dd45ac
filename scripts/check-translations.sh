#!/usr/bin/env bash
# The catalog check: every translated text of the QML documents (qsTr, qsTranslate) must have its
# finished translation in the catalogs the interface offers in full (German, Simplified and
# Traditional Chinese), and those catalogs must hold no text that the documents no longer have.
# lupdate updates temporary copies of the three catalogs from the documents and lrelease builds the
# copies; the committed catalogs are not touched. Exits 1 naming each text to translate, and then
# scripts/update-translations.sh and the translations mend it.
#
# Usage: check-translations.sh [GUI_FOLDER [LANGUAGES_FOLDER]], by default gui/ and languages/ of this
# tree; LUPDATE and LRELEASE name other tools than Qt 6's.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
gui=${1:-$root/gui}
languages=${2:-$root/languages}
lupdate=${LUPDATE:-/usr/lib/qt6/bin/lupdate}
lrelease=${LRELEASE:-/usr/lib/qt6/bin/lrelease}
full_codes=(de zh_CN zh_TW)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
for code in "${full_codes[@]}"; do
    catalog=$languages/qml_$code.ts
    if [[ ! -f $catalog ]]; then
        echo "missing catalog: $catalog"
        status=1
        continue
    fi
    copy=$work/qml_$code.ts
    cp "$catalog" "$copy"
    "$lupdate" -silent -locations none -extensions qml -source-language en -target-language "$code" \
        "$gui" -ts "$copy"
    # Texts new in the documents come in unfinished; changed or removed ones stay behind as vanished.
    if ! python3 - "$copy" "$code" <<'PY'
import sys
import xml.etree.ElementTree as ElementTree

path, code = sys.argv[1], sys.argv[2]
problems = []
for context in ElementTree.parse(path).getroot().iter("context"):
    name = context.findtext("name")
    for message in context.iter("message"):
        translation = message.find("translation")
        kind = translation.get("type") if translation is not None else "missing"
        if kind in ("vanished", "obsolete"):
            problems.append(f"{code}: no longer in the documents: {name}: {message.findtext('source')!r}")
        elif kind is not None or not (translation.text or "").strip():
            problems.append(f"{code}: not translated: {name}: {message.findtext('source')!r}")
for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
PY
    then
        status=1
    fi
    report=$("$lrelease" "$copy" -qm "$work/qml_$code.qm")
    if ! grep -q " 0 unfinished)" <<<"$report" || grep -q "Ignored" <<<"$report"; then
        echo "$code: lrelease: $report"
        status=1
    fi
done

if [[ $status -ne 0 ]]; then
    echo "Run scripts/update-translations.sh, translate the texts above in languages/qml_de.ts," \
        "qml_zh_CN.ts and qml_zh_TW.ts and drop their type=\"unfinished\"."
else
    echo "every text of $gui is translated in ${full_codes[*]}"
fi
exit $status
