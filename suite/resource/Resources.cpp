// The suite resource module holds images only.
#include "win/Resources.h"

extern const win::ImageResource suite_images[];
extern const std::size_t suite_images_count;

namespace {
const win::ModuleResources kResources = {nullptr, 0, suite_images, suite_images_count};
}

DECLARE_MODULE_RESOURCES(&kResources)
