# The host's pure parts (protocol, security checks, flags) and its bridge to
# the UI thread with the web server, tested in this program.
find_package(Boost 1.74 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
target_sources(${t} PRIVATE
  ${PROJECT_SOURCE_DIR}/host/Protocol.cpp
  ${PROJECT_SOURCE_DIR}/host/Security.cpp
  ${PROJECT_SOURCE_DIR}/host/Options.cpp)
target_link_libraries(${t} PRIVATE Boost::headers nlohmann_json::nlohmann_json)
