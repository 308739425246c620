#!/usr/bin/env bash
# Holds the layers of src/ in place: every #include "a/b.h" or <a/b.h> of a project folder between folders
# must be an edge of the table below, and the widgets never call the platform layer's functions themselves
# (they ask app/), not even through a namespace alias.
# Exits non-zero and names each offending line. Cheap: a few greps, no build.
#
# A file's layer is its folder under src/ (src/core/<subsystem>/ counts as core/<subsystem>, every file
# under src/platform/ as platform). An include names a layer the same way, except that the platform's
# implementation folders (platform/win/, platform/linux/, ...) are "platform-impl": only the platform
# layer itself may reach into them; everyone else uses the interface headers in src/platform/.
# Usage: check-layers.sh [ROOT]   (ROOT holds src/; default: this checkout)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# layer: the layers it may include (its own is always allowed)
read -r -d '' ALLOWED <<'TABLE' || true
platform:      platform-impl
core/common:   platform
core/library:  core/common platform
core/capture:  core/common platform
core/sync:     core/library core/common platform
core/analysis: core/common platform
core/settings: core/library core/common platform
core/history:  core/library core/common platform
app:           core/capture core/sync core/analysis core/settings core/history core/library core/common platform
ui:            app core/capture core/sync core/analysis core/settings core/history core/library core/common platform
cli:           app core/capture core/sync core/analysis core/settings core/history core/library core/common platform
tools:         core/analysis core/common
program:       ui app platform
TABLE

status=0
list=$(mktemp)
trap 'rm -f "$list"' EXIT
# One grep over the tree, one awk over its lines: file:line:include. A bracketed include counts when it
# names a folder of src/ (<QString> and <nlohmann/json.hpp> are not the project's).
grep -rnoE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]+("[^"]+"|<[^>]+>)' src |
    sed -E -e 's/^([^:]+):([0-9]+):.*"([^"]+)".*/\1:\2:\3/' \
        -e 's/^([^:]+):([0-9]+):.*<((core|app|ui|cli|platform|program|tools)\/[^>]+)>.*/\1:\2:\3/' \
        -e '/^[^:]+:[0-9]+:.*</d' >"$list" || true
find src -type f \( -name '*.h' -o -name '*.cpp' \) | sed 's/$/::/' >>"$list"
if ! awk -v table="$ALLOWED" '
    function layer(path) {
        if (path ~ /^core\/[^\/]+\//) { split(path, p, "/"); return "core/" p[2] }
        if (path ~ /^[^\/]+\//) { split(path, p, "/"); return p[1] }
        return ""
    }
    BEGIN {
        n = split(table, rows, "\n")
        for (i = 1; i <= n; i++) {
            if (split(rows[i], f, /[[:space:]]+/) < 1 || f[1] == "") continue
            from = f[1]; sub(/:$/, "", from); known[from] = 1
            for (j = 2; j in f; j++) if (f[j] != "") ok[from, f[j]] = 1
        }
        FS = ":"
    }
    {
        file = $1; rel = substr(file, 5)
        from = (rel ~ /^platform\//) ? "platform" : layer(rel)
        if ($2 == "") {
            if (from == "" || !(from in known)) {
                print "check-layers: " file ": folder not in the layer table (add it to scripts/check-layers.sh)"
                bad = 1
            }
            next
        }
        inc = $3
        if (inc ~ /^platform\/[^\/]+\//) to = "platform-impl"
        else if (inc ~ /^platform\//) to = "platform"
        else to = layer(inc)
        if (to == "" || to == from || !(from in known)) next
        if (!ok[from, to]) {
            print "check-layers: " file ":" $2 ": " from " may not include " inc " (" to ")"
            bad = 1
        }
    }
    END { exit bad }
' "$list"; then
    status=1
fi

# The widgets see the platform's types, but its functions only through app/.
if calls=$(grep -rnE '\bplatform::[a-z_0-9]+[[:space:]]*\(' src/ui); then
    echo "$calls" | sed 's/^/check-layers: ui calls the platform directly (go through app\/): /'
    status=1
fi
# An alias would hide such calls from the check above.
if aliases=$(grep -rnE '\bnamespace[[:space:]]+[A-Za-z_0-9]+[[:space:]]*=[[:space:]]*(::)?[[:space:]]*platform\b' src/ui); then
    echo "$aliases" | sed 's/^/check-layers: ui names the platform through an alias (go through app\/): /'
    status=1
fi

if [[ $status -eq 0 ]]; then
    echo "check-layers: every include follows the layer table"
fi
exit $status
