# PNG images of the page and its dialog, embedded as resources of the module.
velk_embed_images(VELKPlug_TcpipConfig plugin_images ${CMAKE_CURRENT_LIST_DIR}/png)
