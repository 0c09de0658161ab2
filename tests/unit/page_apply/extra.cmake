add_dependencies(${t} VELKPlug_TcpipConfig VELKResource_V9)
