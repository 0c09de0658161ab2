# Extra build lines of velk-client (included by host/CMakeLists.txt).

# The front end, embedded in this order (host/Assets.cpp relies on it).
velk_embed(velk-client web_assets
  ${PROJECT_SOURCE_DIR}/web/index.html
  ${PROJECT_SOURCE_DIR}/web/style.css
  ${PROJECT_SOURCE_DIR}/web/app.js
  ${PROJECT_SOURCE_DIR}/web/access.js
  ${PROJECT_SOURCE_DIR}/web/combo.js
  ${PROJECT_SOURCE_DIR}/web/connection.js
  ${PROJECT_SOURCE_DIR}/web/constants.js
  ${PROJECT_SOURCE_DIR}/web/dom.js
  ${PROJECT_SOURCE_DIR}/web/fonts.js
  ${PROJECT_SOURCE_DIR}/web/input.js
  ${PROJECT_SOURCE_DIR}/web/kinds.js
  ${PROJECT_SOURCE_DIR}/web/layout.js
  ${PROJECT_SOURCE_DIR}/web/model.js)

# Boost.Beast/Asio and nlohmann-json are header-only.
find_package(Boost 1.74 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
target_link_libraries(velk-client PRIVATE Boost::headers nlohmann_json::nlohmann_json)
target_compile_definitions(velk-client PRIVATE BOOST_ASIO_NO_DEPRECATED)

# The sandbox network, when its library is part of the build (it may be
# defined after this directory, hence the generator expressions).
target_compile_definitions(velk-client PRIVATE $<$<TARGET_EXISTS:velk_sandbox>:VELK_HAVE_SANDBOX=1>)
target_link_libraries(velk-client PRIVATE $<$<TARGET_EXISTS:velk_sandbox>:velk_sandbox>)

# The server's source holds no text of the page; it is compiled with the
# standard execution character set (the C++ library's <chrono> does not
# compile with GBK as execution character set).
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/WebServer.cpp PROPERTIES COMPILE_OPTIONS "-fexec-charset=UTF-8")
