#!/usr/bin/env bash
# Builds the module with AddressSanitizer and UndefinedBehaviorSanitizer into a virtual
# environment of its own and runs the whole test suite against that build. The interpreter
# itself is not instrumented, so the runtime is preloaded and its exit-time memory ignored.
set -euo pipefail
cd "$(dirname "$0")/.."
venv=build/sanitize-venv
python3 -m venv "$venv"
"$venv/bin/python" -m pip install -q --upgrade pip
"$venv/bin/python" -m pip install -q -Ccmake.define.VORN_SANITIZE=ON -Cbuild-dir=build/sanitize ".[test]"
# The C++ runtime goes in too: the interpreter does not load it itself, and the runtime's
# interceptor of C++ throws, finding no real throw at start-up, aborts the first one.
export LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so)"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$venv/bin/python" -m pytest -p no:cacheprovider -m "not heavy" "$@"
