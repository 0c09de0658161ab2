# velk-client killed during saves, from the outside through the browser
# protocol (Boost.Beast); the file is read back with the suite's store.
find_package(Boost 1.74 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
target_link_libraries(${t} PRIVATE Boost::headers nlohmann_json::nlohmann_json)
target_compile_definitions(${t} PRIVATE BOOST_ASIO_NO_DEPRECATED)
add_dependencies(${t} velk-client VELKPlug_TcpipConfig VELKResource_V9)
# Boost.Beast needs <chrono>, which does not compile with GBK as execution
# character set; the test's texts are UTF-8 and converted where GBK is meant.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/SaveKillTest.cpp
  PROPERTIES COMPILE_OPTIONS "-fexec-charset=UTF-8")
