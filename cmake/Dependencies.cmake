# Every library from outside the project, found once, here. A missing one
# stops the configure with its name; scripts/install-deps.sh installs them
# all (Debian packages).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)

# Boost.Beast/Asio (the web server, the tests that speak its protocol) and
# nlohmann-json are header-only.
find_package(Boost 1.74 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)

# The suite's services: rtnetlink, the configuration file's cipher, GSettings.
pkg_check_modules(LIBNL REQUIRED IMPORTED_TARGET libnl-3.0 libnl-route-3.0)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
# NetworkManager's client library (the adapter services' NetworkManager way).
pkg_check_modules(LIBNM REQUIRED IMPORTED_TARGET libnm)
