target_link_libraries(${t} PRIVATE velk_sandbox)
