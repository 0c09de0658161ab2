add_dependencies(${t} VELKResource_V9)
