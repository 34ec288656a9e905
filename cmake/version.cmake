# The program's version, its one home: the build, --version, the titles of
# the window and the error box, and the package take it from here.
set(TESSALINE_VERSION 1.0)
