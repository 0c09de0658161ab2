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
