# Sourced by the scripts in this folder (never run on its own): what every
# one of them needs once, so that the interpreter default, the pytest
# status rule, venv refreshing and the Debian package check cannot drift
# apart from script to script.
#
#   root                 the checkout's root folder (absolute)
#   python_version       the interpreter version to use: MELDRA_PYTHON, or
#                        default_python_version (3.12)
#   release_versions     the interpreter versions wheels are built and tested for
#   find_python VERSION  prints the path of a CPython VERSION interpreter
#   ensure_venv VENV VERSION
#                        creates the venv VENV with CPython VERSION unless it
#                        already has an interpreter
#   run_when_changed VENV NAME INPUT... -- COMMAND...
#                        runs COMMAND (typically a pip install into VENV)
#                        only when VENV's stamp NAME does not match its inputs
#   run_pytest COMMAND...
#                        runs a pytest command; "no tests collected" fails
#   enter_python_root "$@"
#                        re-runs the calling script inside the Debian root
#                        of scripts/with-python when python_version is one
#                        this machine has no interpreter of (3.14, 3.15)
#   need_debian_packages PACKAGE...
#                        returns when they are installed; otherwise installs
#                        them under CI=true, or says how to and exits
#
# Scripts set `set -euo pipefail` themselves before sourcing this file.

# Functions called inside $(...) stop at their first failing command too.
shopt -s inherit_errexit

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
default_python_version=3.12
python_version="${MELDRA_PYTHON:-$default_python_version}"
release_versions=(3.12 3.13 3.14 3.15)

# Prints the path of a CPython interpreter of VERSION: pythonX.Y on PATH if
# it is that version, else the newest pyenv installation of it.
find_python() {
    local version="$1" candidate installed
    if candidate="$(command -v "python${version}" 2>/dev/null)" \
        && "$candidate" -c 'import sys; sys.exit(sys.version_info[:2] != tuple(map(int, sys.argv[1].split("."))))' "$version" 2>/dev/null; then
        echo "$candidate"
        return 0
    fi
    if command -v pyenv >/dev/null 2>&1; then
        installed="$(pyenv versions --bare 2>/dev/null | grep -E "^${version//./\\.}\.[0-9]+$" | sort -V | tail -n 1 || true)"
        if [[ -n "$installed" ]]; then
            echo "$(pyenv prefix "$installed")/bin/python"
            return 0
        fi
    fi
    echo "error: no Python ${version} found (looked for python${version} on PATH and in pyenv)" >&2
    return 1
}

ensure_venv() {
    local venv="$1" version="$2" python
    if [[ ! -x "$venv/bin/python" ]]; then
        python="$(find_python "$version")"
        echo "$(basename "$0"): creating $(basename "$venv") with $python" >&2
        "$python" -m venv "$venv" >&2
    fi
}

# The digest of a venv's interpreter (its pyvenv.cfg) and of the content of
# every file the INPUTs name, relative to the root (a folder stands for every
# file under it, compiled bytecode aside). A missing input is an error, so
# that a misspelt one cannot leave a stamp that never changes.
inputs_digest() {
    local venv="$1"
    shift
    (
        cd "$root"
        cat "$venv/pyvenv.cfg"
        find "$@" -type f -not -name '*.pyc' -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum
    ) | sha256sum | cut -d ' ' -f 1
}

# The one way a script refreshes a venv it keeps: COMMAND runs when the
# stamp file VENV/.meldra-stamp-NAME is missing or holds another digest
# than the INPUTs' (see inputs_digest), and the stamp is written only after
# COMMAND succeeds. With nothing changed, no pip runs at all. The stamp lives
# inside the venv, so a new venv starts unstamped; one venv can keep several
# stamps under different NAMEs.
run_when_changed() {
    # COMMAND may be a function of the caller's, which sees these locals
    # (bash scopes dynamically): hence names no caller uses.
    local stamp_venv="$1" stamp_name="$2" stamp_inputs=() stamp_digest
    shift 2
    while [[ $# -gt 0 && "$1" != "--" ]]; do
        stamp_inputs+=("$1")
        shift
    done
    if [[ $# -lt 2 || ${#stamp_inputs[@]} -eq 0 ]]; then
        echo "run_when_changed: usage: run_when_changed VENV NAME INPUT... -- COMMAND..." >&2
        return 2
    fi
    shift
    local stamp_file="$stamp_venv/.meldra-stamp-$stamp_name"
    stamp_digest="$(inputs_digest "$stamp_venv" "${stamp_inputs[@]}")"
    if [[ -f "$stamp_file" && "$(<"$stamp_file")" == "$stamp_digest" ]]; then
        return 0
    fi
    # Plainly called, under the scripts' `set -e`: a failing COMMAND (a
    # function too) stops the script before the stamp is written.
    "$@"
    echo "$stamp_digest" >"$stamp_file"
}

# Runs a build command with its output held back unless it fails: a
# compiler's errors reach the terminal, a successful build stays quiet.
quietly() {
    local log status=0
    log="$(mktemp)"
    "$@" >"$log" 2>&1 || status=$?
    if [[ $status -ne 0 ]]; then
        cat "$log" >&2
    fi
    rm -f "$log"
    return "$status"
}

# Runs a pytest command line (interpreter, environment and all) and returns
# its status, except that pytest's 5, "no tests collected", becomes a
# failure: a selection that matches nothing must not pass as a green run.
# The command names no test paths of its own, so extra arguments select
# tests the same way in every script, and with none pyproject.toml's
# testpaths picks the whole suite (pytest honours it in the root folder).
run_pytest() {
    local status=0
    "$@" || status=$?
    if [[ $status -eq 5 ]]; then
        echo "error: pytest collected no tests (check the paths and -k/-m expressions given)" >&2
        return 1
    fi
    return "$status"
}

# Scripts never run apt-get on a developer's machine: outside CI they name
# the missing packages and the command that installs them, and stop. With
# CI=true (a fresh machine that is the script's to set up) they install them.
need_debian_packages() {
    local missing=() package
    for package in "$@"; do
        if [[ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" != "install ok installed" ]]; then
            missing+=("$package")
        fi
    done
    if [[ ${#missing[@]} -eq 0 ]]; then
        return 0
    fi
    if [[ "${CI:-}" != true ]]; then
        echo "error: $(basename "$0") needs these Debian packages: ${missing[*]}" >&2
        echo "install them with:" >&2
        echo "    sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
    local sudo=()
    if [[ $EUID -ne 0 ]]; then
        sudo=(sudo)
    fi
    echo "$(basename "$0"): installing Debian packages: ${missing[*]}" >&2
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

# Debian's 3.14 and 3.15 need a newer glibc than this machine has:
# scripts/with-python keeps them in a Debian root, and a script asked for one
# runs itself again in there, with the same arguments (it sets
# MELDRA_DEBIAN_ROOT, so this happens once).
enter_python_root() {
    if [[ -z "${MELDRA_DEBIAN_ROOT:-}" && ( "$python_version" == 3.14 || "$python_version" == 3.15 ) ]]; then
        exec "$root/scripts/with-python" "$python_version" "$root/scripts/$(basename "$0")" "$@"
    fi
}
