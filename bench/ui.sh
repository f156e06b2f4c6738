#!/usr/bin/env bash
# The interface's costs, headless, each beside a whole-screen save and restore in the same run:
# opening and closing an alert, and one key in a form of 30 fields.
set -euo pipefail
build=${1:?usage: ui.sh BUILD_DIR}
for program in bench_ui_alert bench_ui_form; do
    KVDOS_SCREEN=headless "$build/bench/$program" --benchmark_min_time=0.2 2>&1 | grep -v '^\*\*\*'
done
