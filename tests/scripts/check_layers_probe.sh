#!/usr/bin/env bash
# One probe of scripts/check-layers.sh: a small tree of src/ folders with one line put in one file, and
# whether the check must pass or fail on it. Usage: check_layers_probe.sh CASE
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
case_name=${1:?case}

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
for dir in platform/linux core/common core/library core/capture core/analysis app ui cli program tools; do
    mkdir -p "$root/src/$dir"
    echo '#pragma once' >"$root/src/$dir/probe.h"
done

# case: file, line, expected outcome (pass or fail)
case $case_name in
    quoted_upward) file=core/common/a.cpp line='#include "app/probe.h"' want=fail ;;
    bracketed_upward) file=core/library/a.cpp line='#include <ui/probe.h>' want=fail ;;
    bracketed_ui_from_cli) file=cli/a.cpp line='#  include <ui/probe.h>' want=fail ;;
    bracketed_allowed) file=ui/a.cpp line='#include <app/probe.h>' want=pass ;;
    bracketed_system) file=core/common/a.cpp line='#include <QString>' want=pass ;;
    bracketed_third_party) file=core/common/a.cpp line='#include <nlohmann/json.hpp>' want=pass ;;
    platform_impl) file=app/a.cpp line='#include "platform/linux/probe.h"' want=fail ;;
    capture_reads_library) file=core/capture/a.cpp line='#include "core/library/probe.h"' want=fail ;;
    ui_calls_platform) file=ui/a.cpp line='void f() { platform::open_folder("x"); }' want=fail ;;
    ui_aliases_platform) file=ui/a.cpp line='namespace pf = platform;' want=fail ;;
    ui_aliases_platform_rooted) file=ui/a.cpp line='namespace pf = ::platform;' want=fail ;;
    ui_names_platform_type) file=ui/a.cpp line='platform::Desktop *desktop = nullptr;' want=pass ;;
    unknown_folder) file=extras/a.cpp line='int x;' want=fail ;;
    *)
        echo "unknown case $case_name" >&2
        exit 2
        ;;
esac
mkdir -p "$(dirname "$root/src/$file")"
printf '%s\n' "$line" >"$root/src/$file"

if bash "$here/scripts/check-layers.sh" "$root" >"$root/out" 2>&1; then got=pass; else got=fail; fi
if [[ $got != "$want" ]]; then
    echo "probe $case_name: wanted $want, got $got for $file: $line"
    cat "$root/out"
    exit 1
fi
echo "probe $case_name: $got as wanted"
