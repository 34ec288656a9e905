# Package lists, sourced by ./run and ./test.

# To build and run the program.
RUN_PACKAGES=(
    ca-certificates cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-webengine-dev libgl-dev
    # What a picture costs inlined: its data URI through gzip and Brotli.
    zlib1g-dev libbrotli-dev
    # The optimiser's codecs: PNG read by libspng and compressed by
    # libdeflate and zopfli; libjpeg-turbo's coefficients; libwebp; giflib.
    libspng-dev libdeflate-dev libzopfli-dev libjpeg62-turbo-dev libwebp-dev libgif-dev
    # The manual page is made from the program's --help; HTML's named
    # character references from Python's copy of the table.
    help2man python3
    fonts-wqy-microhei qt6-translations-l10n
    # Native on a Wayland desktop, not through XWayland.
    qt6-wayland
)

# Further needs of the tests and benchmarks.
TEST_PACKAGES=(
    "${RUN_PACKAGES[@]}"
    libbenchmark-dev
    # The compressors and parsers the program's output is checked against,
    # and what a snippet's data URI is to a browser's parsers: HTML's,
    # CSS's, CommonMark's, and the URL parser and fetch of Node.
    brotli cmark python3-html5lib python3-tinycss2 nodejs
    # scripts/check-map reads CMake's answers.
    python3
    # Files with ACLs and extended attributes, on a file system of a suite's
    # own, written as a shell's ">" writes them.
    acl attr e2fsprogs
    # The start-up benchmark sees windows painted through X's DAMAGE
    # extension; the conversion benchmark presses Enter through XTEST.
    libxcb-damage0-dev libxcb-xtest0-dev
    clang-format
    clang libclang-rt-14-dev
    desktop-file-utils appstream dpkg-dev binutils file lintian man-db
    # A virtual display with a window manager, driven as a person would.
    xvfb xauth openbox wmctrl xdotool x11-utils imagemagick
    # A desktop's accessibility bus and a screen reader's client of it.
    dbus-daemon at-spi2-core libglib2.0-bin python3-pyatspi
    # A Wayland compositor that needs no screen.
    weston
    # The optimiser's benchmark runs the field's tools beside it, as black
    # boxes: optipng, zopflipng, advpng, jpegtran, gifsicle and cwebp.
    optipng zopfli advancecomp libjpeg-turbo-progs gifsicle webp
)
