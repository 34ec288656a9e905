# Environment for starting the program or its tests, sourced by ./run and ./test.

# The browser engine refuses to start as root with its sandbox on.
if [[ $(id -u) -eq 0 ]]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi

# The program's version, from its one home, for the checks that look for
# the windows' titles.
TESSALINE_VERSION=$(sed -n 's/^set(TESSALINE_VERSION \([^)]*\))$/\1/p' \
    "$(dirname "${BASH_SOURCE[0]}")/../cmake/version.cmake")
[[ -n $TESSALINE_VERSION ]] || { echo "no version in cmake/version.cmake" >&2; return 1; }
export TESSALINE_VERSION
