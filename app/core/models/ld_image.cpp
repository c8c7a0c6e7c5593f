/*
 * Finds bundled pictures, either as a file address or as a loaded image kept in a process-wide
 * cache behind a mutex.
 */
#include "app/core/models/ld_image.h"

#include <map>
#include <mutex>

#include "platform/foundation/text.h"
#include "platform/media/resources.h"

namespace {

// A file under images/ wins over one of the same name directly in the resources folder.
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
    // Every owner made from a reply takes the default picture: look it up
    // once per resources folder, a missing one included.
    static std::mutex mu;
    static auto* cache = new std::map<std::pair<std::string, std::string>, LDImage>;
    std::string root = pf::resourcesRoot();
    std::string file = name + "." + type;
    {
        std::lock_guard lk(mu);
        auto it = cache->find({root, file});
        if (it != cache->end()) return it->second;
    }
    // Loading happens outside the lock, so two threads may load the same picture at once; emplace
    // keeps the first result. A null result is cached too, so a picture added later under the same
    // root is not noticed.
    LDImage img = pf::Image::named(file);
    if (!img) img = pf::Image::named(name);
    std::lock_guard lk(mu);
    cache->emplace(std::pair{root, file}, img);
    return img;
}
