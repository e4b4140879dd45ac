#!/usr/bin/env bash
# The catalog check against copies of gui/: it passes on an unchanged copy, and fails, naming the text
# and each catalog, when a document gains a text without translations or changes a translated one.
set -euo pipefail

check=$1
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*"
    exit 1
}

cp -r "$root/gui" "$work/gui"
"$check" "$work/gui" "$root/languages" >"$work/out" || fail "an unchanged copy fails: $(cat "$work/out")"

cat >"$work/gui/Extra.qml" <<'QML'
import QtQuick
Item {
    property string note: qsTranslate("SettingsView", "A text nobody translated")
}
QML
if "$check" "$work/gui" "$root/languages" >"$work/out"; then
    fail "a new text passes"
fi
for code in de zh_CN zh_TW; do
    grep -q "^$code: not translated: SettingsView: 'A text nobody translated'" "$work/out" \
        || fail "the new text is not named for $code: $(cat "$work/out")"
done

rm "$work/gui/Extra.qml"
sed -i 's/qsTr("Basic Settings")/qsTr("Basic settings")/' "$work/gui/SettingsView.qml"
if "$check" "$work/gui" "$root/languages" >"$work/out"; then
    fail "a changed text passes"
fi
grep -q "^de: not translated: SettingsView: 'Basic settings'" "$work/out" \
    || fail "the changed text is not named: $(cat "$work/out")"
grep -q "^de: no longer in the documents: SettingsView: 'Basic Settings'" "$work/out" \
    || fail "the old text is not named: $(cat "$work/out")"
echo "the catalog check passes an unchanged copy and fails a new and a changed text"
