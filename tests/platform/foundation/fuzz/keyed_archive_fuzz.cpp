// A keyed archive read back from storage into an object with fields of
// every kind and an object of its own class inside, then archived again.
#include <memory>
#include <span>

#include "platform/foundation/keyed_archive.h"
#include "tests/support/fuzz_target.h"

namespace {

struct Record : pf::Codable {
    std::optional<std::string> name;
    int64_t number = 0;
    double score = 0;
    bool flag = false;
    std::optional<pf::Bytes> picture;
    std::optional<nlohmann::json> tags;
    std::shared_ptr<Record> inner;

    std::string archiveClassName() const override { return "Record"; }
    void encodeWithCoder(pf::Coder& c) const override {
        c.encodeString("name", name);
        c.encodeInt64("number", number);
        c.encodeDouble("score", score);
        c.encodeBool("flag", flag);
        // Empty optionals of these kinds are left out of the archive, so they read back as absent.
        if (picture) c.encodeData("picture", *picture);
        if (tags) c.encodeJson("tags", *tags);
        if (inner) c.encodeObject("inner", *inner);
    }
    bool initWithCoder(const pf::Decoder& d) override {
        name = d.decodeString("name");
        number = d.decodeInt64("number");
        score = d.decodeDouble("score");
        flag = d.decodeBool("flag");
        picture = d.decodeData("picture");
        tags = d.decodeJson("tags");
        if (d.containsValueForKey("inner")) {
            inner = std::make_shared<Record>();
            // A nested record that fails to decode is dropped and the outer one kept, so no
            // half-filled object is archived again.
            if (!d.decodeObject("inner", *inner)) inner.reset();
        }
        // Nothing is refused here, so input with missing or mismatched fields still goes on to be
        // archived.
        return true;
    }
};

}  // namespace

PEMO_FUZZ_TARGET(KeyedArchives, "tests/platform/foundation/fuzz/keyed_archive") {
    auto record = pf::unarchiveObject<Record>(std::span<const uint8_t>(data, size));
    // Input that is no archive of a Record ends here; only a decoded record reaches the second
    // half.
    if (!record) return 0;
    // The volatile store keeps the size in use, so the optimizer has no ground to drop the work
    // behind it.
    volatile size_t written = pf::archivedData(*record).size();
    (void)written;
    return 0;
}
