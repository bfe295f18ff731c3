# Writes OUTPUT, a C++ source that holds the bytes of INPUT as the array NAME and its size as
# NAME_size, in namespace vorlap::web: the page is built into the program, so nothing is read
# from disk at run time. Run with cmake -P.
file(READ "${INPUT}" content HEX)
string(LENGTH "${content}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${content}")
file(WRITE "${OUTPUT}"
     "// Made by web/embed.cmake from ${INPUT}; not to be edited.\n"
     "#include <cstddef>\n"
     "namespace vorlap::web {\n"
     "extern const char ${NAME}[] = {${bytes}};\n"
     "extern const std::size_t ${NAME}_size = ${size};\n"
     "}  // namespace vorlap::web\n")
