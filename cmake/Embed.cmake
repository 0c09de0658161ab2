# velk_embed(<target> <prefix> <file>...) turns binary files into a C++
# source that defines, per file, a byte array and its size, named after the
# file: <prefix>_<file name with every run of other characters than letters
# and digits made one "_">. The generated source is added to the target.
#
#   velk_embed(mylib web index.html app.js)
# defines   extern const unsigned char web_index_html[]; extern const size_t web_index_html_size;
#           extern const unsigned char web_app_js[];     extern const size_t web_app_js_size;
# Two files whose names give the same symbol are a configure error.
set(VELK_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedRun.cmake)

# The symbol of <file> under <prefix>, into <out-var>.
function(velk_embed_symbol out prefix file)
  get_filename_component(name ${file} NAME)
  string(REGEX REPLACE "[^A-Za-z0-9]+" "_" name "${name}")
  string(REGEX REPLACE "^_|_$" "" name "${name}")
  set(${out} ${prefix}_${name} PARENT_SCOPE)
endfunction()

function(velk_embed target prefix)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${prefix}_embed.cpp)
  set(files "")
  set(symbols "")
  foreach(f IN LISTS ARGN)
    get_filename_component(f ${f} ABSOLUTE)
    if(NOT EXISTS ${f})
      message(FATAL_ERROR "velk_embed(${target} ${prefix}): ${f} does not exist")
    endif()
    velk_embed_symbol(sym ${prefix} ${f})
    if(sym IN_LIST symbols)
      message(FATAL_ERROR "velk_embed(${target} ${prefix}): two files give the symbol ${sym}")
    endif()
    list(APPEND files ${f})
    list(APPEND symbols ${sym})
  endforeach()
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} "-DFILES=${files}" "-DSYMBOLS=${symbols}" -P ${VELK_EMBED_SCRIPT}
    DEPENDS ${files} ${VELK_EMBED_SCRIPT}
    COMMENT "Embedding ${prefix}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

# velk_embed_images(<target> <symbol> <png>...) embeds PNG images named
# <id>.png as an image resource table:
#   extern const win::ImageResource <symbol>[]; extern const size_t <symbol>_count;
function(velk_embed_images target symbol)
  set(pngs ${ARGN})
  velk_embed(${target} ${symbol}_data ${pngs})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${symbol}_table.cpp)
  set(content "// Generated; do not edit.\n#include <cstddef>\n#include \"win/Resources.h\"\n")
  set(rows "")
  set(n 0)
  foreach(f IN LISTS pngs)
    get_filename_component(id ${f} NAME_WE)
    if(NOT id MATCHES "^[0-9]+$")
      message(FATAL_ERROR "velk_embed_images(${target}): ${f} is not named <id>.png")
    endif()
    velk_embed_symbol(sym ${symbol}_data ${f})
    string(APPEND content "extern const unsigned char ${sym}[];\nextern const std::size_t ${sym}_size;\n")
    string(APPEND rows "  {${id}, ${sym}, ${sym}_size},\n")
    math(EXPR n "${n} + 1")
  endforeach()
  if(n EQUAL 0)
    string(APPEND content "extern const win::ImageResource ${symbol}[] = {{0, nullptr, 0}};\nextern const std::size_t ${symbol}_count = 0;\n")
  else()
    string(APPEND content "extern const win::ImageResource ${symbol}[] = {\n${rows}};\nextern const std::size_t ${symbol}_count = ${n};\n")
  endif()
  file(WRITE ${out}.tmp "${content}")
  file(COPY_FILE ${out}.tmp ${out} ONLY_IF_DIFFERENT)
  file(REMOVE ${out}.tmp)
  target_sources(${target} PRIVATE ${out})
endfunction()
