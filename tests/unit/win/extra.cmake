# A plug-in module that the module tests load by its platform name
# ("WinTestModule.dll"), built beside the test program. The program exports
# its symbols so that the module's entry point can report to it.
add_library(unit_win_module MODULE ${sub}/module/WinTestModule.cpp)
set_target_properties(unit_win_module PROPERTIES OUTPUT_NAME WinTestModule PREFIX "")
target_compile_options(unit_win_module PRIVATE ${VELK_GBK_FLAGS})
target_link_libraries(unit_win_module PRIVATE velk_win ${CMAKE_DL_LIBS})
set_target_properties(${t} PROPERTIES ENABLE_EXPORTS ON)
add_dependencies(${t} unit_win_module)
