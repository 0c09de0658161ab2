target_link_libraries(${t} PRIVATE velk_sandbox)
# The keeper test runs velk-client --sandbox and kills it.
add_dependencies(${t} velk-client VELKPlug_TcpipConfig VELKResource_V9)
