#pragma once
// The honest pictures (tests/support/hostile_pictures.h) as files, each
// made the first time a test of this program asks for it and kept for the
// rest of the program.
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/hostile_pictures.h"
#include "tests/support/test_support.h"

namespace pf::test {
// Parameterised cases print the picture by its name.
inline void PrintTo(const HonestPicture& picture, std::ostream* os) {
    *os << picture.name;
}
}  // namespace pf::test

namespace media_test {

using pf::test::HonestPicture;
using pf::test::honestPicture;
using pf::test::honestPictures;

// The picture's file, made on first use.
inline std::filesystem::path honestPictureFile(const HonestPicture& picture) {
    static std::mutex mu;
    static std::map<std::string, std::filesystem::path> made;
    static const std::filesystem::path folder = pf::test::makeProgramFolder("honest-pictures");
    std::lock_guard hold(mu);
    auto it = made.find(picture.name);
    if (it != made.end()) return it->second;
    std::vector<uint8_t> bytes = picture.make();
    auto path = folder / (std::string(picture.name) + (bytes.at(0) == 0xFF ? ".jpg" : ".png"));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    made[picture.name] = path;
    return path;
}

inline std::vector<uint8_t> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace media_test
