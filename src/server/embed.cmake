# Writes the page and the API document into a C++ source at build time, so
# that the program carries them and needs no files beside it.
function(embed_file path name out_var)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" length)
  math(EXPR bytes "${length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${hex}")
  set(${out_var}
      "constexpr char k${name}[] = {${body}'\\0'};\nconstexpr std::size_t k${name}Size = ${bytes};\n"
      PARENT_SCOPE)
endfunction()

embed_file("${PAGE}" Page page_text)
embed_file("${API}" Api api_text)
file(WRITE "${OUT}.tmp"
     "// Made by embed.cmake from resources/; not to be edited.\n"
     "#include <cstddef>\n#include <string_view>\n\n#include \"server/api.h\"\n\n"
     "namespace shelvane {\nnamespace {\n${page_text}${api_text}}  // namespace\n\n"
     "std::string_view DashboardPage() { return {kPage, kPageSize}; }\n"
     "std::string_view OpenApiDocument() { return {kApi, kApiSize}; }\n\n"
     "}  // namespace shelvane\n")
file(RENAME "${OUT}.tmp" "${OUT}")
