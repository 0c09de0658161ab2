# The host's pure parts (protocol, security checks, flags) and its bridge to
# the UI thread with the web server, tested in this program.
find_package(Boost 1.74 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
target_sources(${t} PRIVATE
  ${PROJECT_SOURCE_DIR}/host/JsonWriter.cpp
  ${PROJECT_SOURCE_DIR}/host/Protocol.cpp
  ${PROJECT_SOURCE_DIR}/host/ProtocolInput.cpp
  ${PROJECT_SOURCE_DIR}/host/Security.cpp
  ${PROJECT_SOURCE_DIR}/host/Options.cpp
  ${PROJECT_SOURCE_DIR}/host/WebServer.cpp
  ${PROJECT_SOURCE_DIR}/host/UiBridge.cpp)
target_link_libraries(${t} PRIVATE Boost::headers nlohmann_json::nlohmann_json)
target_compile_definitions(${t} PRIVATE BOOST_ASIO_NO_DEPRECATED)
# Boost.Beast needs <chrono>, which does not compile with GBK as execution
# character set; these two sources hold no GBK literals.
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/host/WebServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BridgeTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WebServerTest.cpp
  PROPERTIES COMPILE_OPTIONS "-fexec-charset=UTF-8")
