# Package lists, sourced by ./run and ./test.

# To build and run the program.
RUN_PACKAGES=(
    ca-certificates cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-webengine-dev libgl-dev
    fonts-wqy-microhei qt6-translations-l10n
)

# Further needs of the tests and benchmarks.
TEST_PACKAGES=(
    "${RUN_PACKAGES[@]}"
    libbenchmark-dev
    # The start-up benchmark sees windows painted through X's DAMAGE extension.
    libxcb-damage0-dev
    clang-format
    clang libclang-rt-14-dev
    desktop-file-utils appstream dpkg-dev binutils file
    xvfb xauth openbox wmctrl xdotool imagemagick
)
