# The rules are free functions: their sources are built into the test itself.
target_sources(${t} PRIVATE
  ${PROJECT_SOURCE_DIR}/apply/AddressRules.cpp
  ${PROJECT_SOURCE_DIR}/apply/ConflictProbe.cpp)
