# Makes the bash completion from its template (cmake -P): the forms --form
# takes are the program's table of forms, as TABLES (tessaline-tables)
# prints them, written to OUTPUT.
execute_process(COMMAND ${TABLES} forms OUTPUT_VARIABLE forms COMMAND_ERROR_IS_FATAL ANY)
string(STRIP "${forms}" forms)
string(REPLACE "\n" " " TESSALINE_FORMS "${forms}")
if(TESSALINE_FORMS STREQUAL "")
    message(FATAL_ERROR "${TABLES} names no form")
endif()
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
