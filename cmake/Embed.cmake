# velk_embed(<target-var> <symbol> <file>...) turns binary files into a C++
# source that defines, per file, a byte array and its size. The generated
# source is added to the target.
#
#   velk_embed(mylib my_images a.png b.png)
# defines   extern const unsigned char my_images_0[]; extern const size_t my_images_0_size;
# and so on, in the order given.
set(VELK_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedRun.cmake)

function(velk_embed target symbol)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${symbol}_embed.cpp)
  set(files ${ARGN})
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DSYMBOL=${symbol} "-DFILES=${files}" -P ${VELK_EMBED_SCRIPT}
    DEPENDS ${files} ${VELK_EMBED_SCRIPT}
    COMMENT "Embedding ${symbol}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

# velk_embed_images(<target> <symbol> <dir>) embeds every <id>.png of dir as
# an image resource table:
#   extern const win::ImageResource <symbol>[]; extern const size_t <symbol>_count;
function(velk_embed_images target symbol dir)
  file(GLOB pngs CONFIGURE_DEPENDS ${dir}/*.png)
  list(SORT pngs)
  velk_embed(${target} ${symbol}_data ${pngs})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${symbol}_table.cpp)
  set(content "// Generated; do not edit.\n#include <cstddef>\n#include \"win/Resources.h\"\n")
  set(rows "")
  set(i 0)
  foreach(f IN LISTS pngs)
    get_filename_component(id ${f} NAME_WE)
    string(APPEND content "extern const unsigned char ${symbol}_data_${i}[];\nextern const std::size_t ${symbol}_data_${i}_size;\n")
    string(APPEND rows "  {${id}, ${symbol}_data_${i}, ${symbol}_data_${i}_size},\n")
    math(EXPR i "${i} + 1")
  endforeach()
  if(i EQUAL 0)
    string(APPEND content "extern const win::ImageResource ${symbol}[] = {{0, nullptr, 0}};\nextern const std::size_t ${symbol}_count = 0;\n")
  else()
    string(APPEND content "extern const win::ImageResource ${symbol}[] = {\n${rows}};\nextern const std::size_t ${symbol}_count = ${i};\n")
  endif()
  file(WRITE ${out}.tmp "${content}")
  file(COPY_FILE ${out}.tmp ${out} ONLY_IF_DIFFERENT)
  file(REMOVE ${out}.tmp)
  target_sources(${target} PRIVATE ${out})
endfunction()
