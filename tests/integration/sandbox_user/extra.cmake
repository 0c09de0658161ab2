# velk-client --sandbox run by an ordinary user, from the outside; and the
# kernel checks of host/UserNamespace.cpp on their own.
find_package(Boost 1.74 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
target_sources(${t} PRIVATE ${PROJECT_SOURCE_DIR}/host/UserNamespace.cpp)
target_link_libraries(${t} PRIVATE Boost::headers nlohmann_json::nlohmann_json)
target_compile_definitions(${t} PRIVATE BOOST_ASIO_NO_DEPRECATED VELK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_dependencies(${t} velk-client VELKPlug_TcpipConfig VELKResource_V9)
# Boost.Beast needs <chrono>, which does not compile with GBK as execution
# character set; the test holds no GBK text.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/SandboxUserTest.cpp
  PROPERTIES COMPILE_OPTIONS "-fexec-charset=UTF-8")
