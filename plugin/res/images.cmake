# PNG images of the page and its dialog, named <id>.png, embedded as
# resources of the module (and of the test plug-in, which shows the same).
set(VELK_PAGE_IMAGES
  ${CMAKE_CURRENT_LIST_DIR}/png/13302.png
  ${CMAKE_CURRENT_LIST_DIR}/png/13387.png
  ${CMAKE_CURRENT_LIST_DIR}/png/13389.png
  ${CMAKE_CURRENT_LIST_DIR}/png/13390.png
  ${CMAKE_CURRENT_LIST_DIR}/png/13391.png
  ${CMAKE_CURRENT_LIST_DIR}/png/13392.png
  ${CMAKE_CURRENT_LIST_DIR}/png/13393.png
  ${CMAKE_CURRENT_LIST_DIR}/png/13394.png
  ${CMAKE_CURRENT_LIST_DIR}/png/13397.png
  ${CMAKE_CURRENT_LIST_DIR}/png/13398.png)
