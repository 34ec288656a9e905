# Environment for starting the program or its tests, sourced by ./run and ./test.

# The browser engine refuses to start as root with its sandbox on.
if [[ $(id -u) -eq 0 ]]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi
