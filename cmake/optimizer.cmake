# The optimiser: the smallest picture that shows the same, made on request
# and proven by decoding it again. On the core and the field's codecs; the
# program, its suites and the optimiser's fuzz target link it.
qt_add_library(tessaline_optimizer STATIC
    ${TESSALINE_TOP}/optimizer/batchoptimizer.cpp ${TESSALINE_TOP}/optimizer/batchoptimizer.h
    ${TESSALINE_TOP}/optimizer/bmpreader.cpp ${TESSALINE_TOP}/optimizer/bmpreader.h
    ${TESSALINE_TOP}/optimizer/gifdecoder.cpp ${TESSALINE_TOP}/optimizer/gifreader.h
    ${TESSALINE_TOP}/optimizer/gifoptimizer.cpp ${TESSALINE_TOP}/optimizer/gifoptimizer.h
    ${TESSALINE_TOP}/optimizer/iccprofile.cpp ${TESSALINE_TOP}/optimizer/iccprofile.h
    ${TESSALINE_TOP}/optimizer/jpegoptimizer.cpp ${TESSALINE_TOP}/optimizer/jpegoptimizer.h
    ${TESSALINE_TOP}/optimizer/jpegreader.cpp ${TESSALINE_TOP}/optimizer/jpegreader.h
    ${TESSALINE_TOP}/optimizer/jpegscansearch.cpp ${TESSALINE_TOP}/optimizer/jpegscansearch.h
    ${TESSALINE_TOP}/optimizer/jpegwriter.cpp ${TESSALINE_TOP}/optimizer/jpegwriter.h
    ${TESSALINE_TOP}/optimizer/optimizecontrol.h
    ${TESSALINE_TOP}/optimizer/optimizer.cpp ${TESSALINE_TOP}/optimizer/optimizer.h
    ${TESSALINE_TOP}/optimizer/picturelook.cpp ${TESSALINE_TOP}/optimizer/picturelook.h
    ${TESSALINE_TOP}/optimizer/pngchunks.cpp ${TESSALINE_TOP}/optimizer/pngchunks.h
    ${TESSALINE_TOP}/optimizer/pngencoder.cpp ${TESSALINE_TOP}/optimizer/pngencoder.h
    ${TESSALINE_TOP}/optimizer/pngfilters.cpp ${TESSALINE_TOP}/optimizer/pngfilters.h
    ${TESSALINE_TOP}/optimizer/pngoptimizer.cpp ${TESSALINE_TOP}/optimizer/pngoptimizer.h
    ${TESSALINE_TOP}/optimizer/pngraster.cpp ${TESSALINE_TOP}/optimizer/pngraster.h
    ${TESSALINE_TOP}/optimizer/pngreader.cpp ${TESSALINE_TOP}/optimizer/pngreader.h
    ${TESSALINE_TOP}/optimizer/webpdecoder.cpp ${TESSALINE_TOP}/optimizer/webpparts.h
    ${TESSALINE_TOP}/optimizer/webpoptimizer.cpp ${TESSALINE_TOP}/optimizer/webpoptimizer.h
    ${TESSALINE_TOP}/optimizer/zlibstreams.cpp ${TESSALINE_TOP}/optimizer/zlibstreams.h
)
target_compile_options(tessaline_optimizer PRIVATE -Wall -Wextra)
find_package(PkgConfig REQUIRED)
pkg_check_modules(TESSALINE_CODECS REQUIRED IMPORTED_TARGET
    spng libdeflate libjpeg libwebp libwebpmux libwebpdemux libgif zlib)
# zopfli ships no pkg-config file.
if(NOT TARGET Zopfli::Zopfli)
    find_library(TESSALINE_ZOPFLI_LIBRARY zopfli REQUIRED)
    find_path(TESSALINE_ZOPFLI_INCLUDE zopfli/zopfli.h REQUIRED)
    add_library(Zopfli::Zopfli UNKNOWN IMPORTED)
    set_target_properties(Zopfli::Zopfli PROPERTIES
        IMPORTED_LOCATION ${TESSALINE_ZOPFLI_LIBRARY}
        INTERFACE_INCLUDE_DIRECTORIES ${TESSALINE_ZOPFLI_INCLUDE})
endif()
target_link_libraries(tessaline_optimizer PUBLIC tessaline_core
    PRIVATE PkgConfig::TESSALINE_CODECS Zopfli::Zopfli)
