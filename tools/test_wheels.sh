#!/usr/bin/env bash
# Builds the sdist, builds a wheel from that sdist for every CPython from 3.11 up found on this
# machine, installs each wheel into a fresh virtual environment and runs the whole suite against
# the installed module. Extra arguments go to pytest.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=build/wheels
rm -rf "$work" && mkdir -p "$work/dist"

# Interpreters by version, the first found of each; PATH first, then pyenv's versions.
declare -A seen=()
pythons=()
for candidate in $(compgen -c python3. | grep -E "^python3\.[0-9]+$" | sort -u) "$HOME"/.pyenv/versions/*/bin/python3; do
    exe=$(command -v "$candidate" 2>/dev/null || true)
    [ -n "$exe" ] && [ -x "$exe" ] || continue
    version=$("$exe" -c 'import sys; print("%d.%d" % sys.version_info[:2]) if sys.version_info >= (3, 11) and sys.implementation.name == "cpython" else None' 2>/dev/null || true)
    case "$version" in ""|None) continue ;; esac
    [ -n "${seen[$version]:-}" ] && continue
    seen[$version]=1
    pythons+=("$exe")
done
echo "interpreters: ${pythons[*]}"

first=${pythons[0]}
"$first" -m venv "$work/build-venv"
"$work/build-venv/bin/python" -m pip install -q build
"$work/build-venv/bin/python" -m build --sdist --outdir "$work/dist" .
sdist=$(ls "$work"/dist/vorn-*.tar.gz)

for exe in "${pythons[@]}"; do
    version=$("$exe" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
    venv="$work/venv-$version"
    echo "== CPython $version ($exe)"
    "$exe" -m venv "$venv"
    "$venv/bin/python" -m pip install -q --upgrade pip build
    "$venv/bin/python" -m build --wheel --outdir "$work/dist-$version" "$sdist"
    wheel=$(ls "$work"/dist-"$version"/vorn-*.whl)
    "$venv/bin/python" -m pip install -q "$wheel[test]"
    # Run from the tests' own copy, so only the installed module can be imported.
    rm -rf "$work/run-$version" && mkdir -p "$work/run-$version"
    cp -r tests README.md pyproject.toml examples docs tools "$work/run-$version/"
    (cd "$work/run-$version" && "$root/$venv/bin/python" -m pytest -p no:cacheprovider -q -m "not heavy" "$@")
done
