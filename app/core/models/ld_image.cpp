#include "app/core/models/ld_image.h"

#include "platform/foundation/text.h"
#include "platform/media/resources.h"

namespace {

std::optional<std::string> resourceFile(const std::string& name, const std::string& type) {
    std::string file = name + "." + type;
    if (auto p = pf::resourcePath("images/" + file)) return p;
    return pf::resourcePath(file);
}

}  // namespace

std::optional<std::string> ldResourceFileURL(const std::string& name, const std::string& type) {
    auto path = resourceFile(name, type);
    if (!path) return std::nullopt;
    return "file://" + pf::percentEscape(*path, "!$&'()*+,-./:;=@_~");
}

LDImage ldResourceImage(const std::string& name, const std::string& type) {
    if (auto img = pf::Image::named(name + "." + type)) return img;
    return pf::Image::named(name);
}
