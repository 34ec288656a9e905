# The core, on QtCore alone: Base64 both ways and UTF-8 (encoding/),
# the program's messages (messages/), reading and replacing files (files/), the forms
# and reading pasted text (forms/), and the text box's model of its text
# (textbox/). The program, the window-free suites and the fuzz target link
# it; the fuzz target's project includes this file to build it with its own
# flags.
set(TESSALINE_TOP ${CMAKE_CURRENT_LIST_DIR}/..)
include(${CMAKE_CURRENT_LIST_DIR}/version.cmake)

# HTML's named character references, as the HTML parser decodes them in an
# attribute: made in the build from Python's copy of the table, not kept in
# the repository.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(TESSALINE_GENERATED ${CMAKE_CURRENT_BINARY_DIR}/generated)
add_custom_command(
    OUTPUT ${TESSALINE_GENERATED}/forms/htmlnamedreferences.inc
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TESSALINE_GENERATED}/forms
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/named-references.py
            ${TESSALINE_GENERATED}/forms/htmlnamedreferences.inc
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/named-references.py
    COMMENT "HTML's named character references"
    VERBATIM)
qt_add_library(tessaline_core STATIC
    ${TESSALINE_TOP}/encoding/base64.cpp ${TESSALINE_TOP}/encoding/base64.h
    ${TESSALINE_TOP}/encoding/base64_x86.cpp ${TESSALINE_TOP}/encoding/base64_x86.h
    ${TESSALINE_TOP}/encoding/base64decode.cpp ${TESSALINE_TOP}/encoding/base64decode.h
    ${TESSALINE_TOP}/encoding/base64decode_x86.cpp ${TESSALINE_TOP}/encoding/base64decode_x86.h
    ${TESSALINE_TOP}/encoding/bigbuffer.cpp ${TESSALINE_TOP}/encoding/bigbuffer.h
    ${TESSALINE_TOP}/encoding/bytescan.cpp ${TESSALINE_TOP}/encoding/bytescan.h
    ${TESSALINE_TOP}/encoding/memorysource.cpp ${TESSALINE_TOP}/encoding/memorysource.h
    ${TESSALINE_TOP}/encoding/mimeencoder.cpp ${TESSALINE_TOP}/encoding/mimeencoder.h
    ${TESSALINE_TOP}/encoding/utf8.cpp ${TESSALINE_TOP}/encoding/utf8.h
    ${TESSALINE_TOP}/files/descriptoroutput.cpp ${TESSALINE_TOP}/files/descriptoroutput.h
    ${TESSALINE_TOP}/files/descriptorsource.cpp ${TESSALINE_TOP}/files/descriptorsource.h
    ${TESSALINE_TOP}/files/extendedattributes.cpp ${TESSALINE_TOP}/files/extendedattributes.h
    ${TESSALINE_TOP}/messages/errors.cpp ${TESSALINE_TOP}/messages/errors.h
    ${TESSALINE_TOP}/messages/program.cpp ${TESSALINE_TOP}/messages/program.h
    ${TESSALINE_TOP}/messages/texterrors.cpp ${TESSALINE_TOP}/messages/texterrors.h
    ${TESSALINE_TOP}/files/picturefile.cpp ${TESSALINE_TOP}/files/picturefile.h
    ${TESSALINE_TOP}/files/replacefile.cpp ${TESSALINE_TOP}/files/replacefile.h
    ${TESSALINE_TOP}/forms/asciibytes.h
    ${TESSALINE_TOP}/forms/compressedsizes.cpp ${TESSALINE_TOP}/forms/compressedsizes.h
    ${TESSALINE_TOP}/forms/dataurl.cpp ${TESSALINE_TOP}/forms/dataurl.h
    ${TESSALINE_TOP}/forms/exif.cpp ${TESSALINE_TOP}/forms/exif.h
    ${TESSALINE_TOP}/forms/htmlreferences.cpp ${TESSALINE_TOP}/forms/htmlreferences.h
    ${TESSALINE_GENERATED}/forms/htmlnamedreferences.inc
    ${TESSALINE_TOP}/forms/outputforms.cpp ${TESSALINE_TOP}/forms/outputforms.h
    ${TESSALINE_TOP}/forms/picturefacts.cpp ${TESSALINE_TOP}/forms/picturefacts.h
    ${TESSALINE_TOP}/forms/picturetype.cpp ${TESSALINE_TOP}/forms/picturetype.h
    ${TESSALINE_TOP}/forms/placeddecoder.cpp ${TESSALINE_TOP}/forms/placeddecoder.h
    ${TESSALINE_TOP}/forms/snippetcontext.cpp ${TESSALINE_TOP}/forms/snippetcontext.h
    ${TESSALINE_TOP}/forms/svgtext.cpp ${TESSALINE_TOP}/forms/svgtext.h
    ${TESSALINE_TOP}/forms/textpicture.cpp ${TESSALINE_TOP}/forms/textpicture.h
    ${TESSALINE_TOP}/forms/textstretch.h
    ${TESSALINE_TOP}/forms/textwindow.cpp ${TESSALINE_TOP}/forms/textwindow.h
    ${TESSALINE_TOP}/forms/urlinput.cpp ${TESSALINE_TOP}/forms/urlinput.h
    ${TESSALINE_TOP}/forms/xmlsyntax.cpp ${TESSALINE_TOP}/forms/xmlsyntax.h
    ${TESSALINE_TOP}/textbox/indexedtext.cpp ${TESSALINE_TOP}/textbox/indexedtext.h
    ${TESSALINE_TOP}/textbox/lineindex.cpp ${TESSALINE_TOP}/textbox/lineindex.h
    ${TESSALINE_TOP}/textbox/utf16index.cpp ${TESSALINE_TOP}/textbox/utf16index.h
)
# Only the repository's top folder: an include names its folder.
target_include_directories(tessaline_core PUBLIC ${TESSALINE_TOP} PRIVATE ${TESSALINE_GENERATED})
target_compile_options(tessaline_core PRIVATE -Wall -Wextra)
target_compile_definitions(tessaline_core PRIVATE TESSALINE_VERSION="${TESSALINE_VERSION}")
# What a picture costs inlined is measured with the system's compressors.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TESSALINE_COMPRESSORS REQUIRED IMPORTED_TARGET zlib libbrotlienc)
target_link_libraries(tessaline_core PUBLIC Qt6::Core PRIVATE PkgConfig::TESSALINE_COMPRESSORS)
