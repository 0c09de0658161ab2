target_link_libraries(${t} PRIVATE velk_sandbox)
# The rights test runs velk-client.
add_dependencies(${t} velk-client VELKPlug_TcpipConfig VELKResource_V9)
