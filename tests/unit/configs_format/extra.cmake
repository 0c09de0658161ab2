# The record's format is tested on its own, without the page.
target_sources(${t} PRIVATE ${PROJECT_SOURCE_DIR}/configs/SavedIpConfig.cpp)
