target_link_libraries(${t} PRIVATE velk_sandbox)
add_dependencies(${t} VELKPlug_TcpipConfig VELKResource_V9)
