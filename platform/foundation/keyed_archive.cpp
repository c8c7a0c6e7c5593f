/*
 * Turns objects into JSON text and back, inside an envelope that is checked before any field is
 * read. archivedData lets the root write its fields into a Coder, wraps them with the class name
 * and puts the archiver name and version around that; objects inside objects take the same wrapped
 * form. Going back, openArchive checks the envelope and hands the root's fields to a Decoder,
 * whose methods look keys up through find.
 */
#include "platform/foundation/keyed_archive.h"

#include <cmath>
#include <limits>

#include "platform/foundation/json_reading.h"

namespace pf {
namespace {

// These names are part of the stored format: change one and archives already written no longer
// open or lose values. An object's own keys sit inside $fields, so they cannot clash with them.
constexpr const char* kArchiver = "$archiver";
constexpr const char* kArchiverName = "pemo.KeyedArchive";
constexpr const char* kVersion = "$version";
constexpr int kVersionValue = 1;
constexpr const char* kClass = "$class";
constexpr const char* kRoot = "$root";
constexpr const char* kData = "$data";
constexpr const char* kFields = "$fields";

// A fresh Coder per object keeps its keys apart from those of the object around it. Each object
// takes two levels of JSON, itself and its fields, which count towards the nesting bound
// openArchive reads with.
nlohmann::json encodeObjectValue(const Codable& value) {
    Coder inner;
    value.encodeWithCoder(inner);
    return nlohmann::json{{kClass, value.archiveClassName()}, {kFields, inner.fields()}};
}

}  // namespace

void Coder::encodeString(const std::string& key, const std::string& value) {
    fields_[key] = value;
}
// An empty value also leaves alone what was written under the key before.
void Coder::encodeString(const std::string& key, const std::optional<std::string>& value) {
    if (value) fields_[key] = *value;
}
void Coder::encodeInt64(const std::string& key, int64_t value) {
    fields_[key] = value;
}
void Coder::encodeDouble(const std::string& key, double value) {
    // JSON has no infinities or NaN; they would come back as null.
    fields_[key] = std::isfinite(value) ? value : 0.0;
}
void Coder::encodeBool(const std::string& key, bool value) {
    fields_[key] = value;
}
// Wrapped in an object under $data so that decodeData can tell bytes from text; decodeString gives
// nothing for such a key.
void Coder::encodeData(const std::string& key, std::span<const uint8_t> value) {
    fields_[key] = nlohmann::json{{kData, base64Encode(value)}};
}
void Coder::encodeJson(const std::string& key, const nlohmann::json& value) {
    fields_[key] = value;
}
void Coder::encodeObject(const std::string& key, const Codable& value) {
    fields_[key] = encodeObjectValue(value);
}

const nlohmann::json* Decoder::find(const std::string& key) const {
    if (!fields_.is_object()) return nullptr;
    auto it = fields_.find(key);
    return it == fields_.end() ? nullptr : &*it;
}

// A key that holds JSON null counts as present.
bool Decoder::containsValueForKey(const std::string& key) const {
    return find(key) != nullptr;
}

std::optional<std::string> Decoder::decodeString(const std::string& key) const {
    auto* v = find(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

int64_t Decoder::decodeInt64(const std::string& key) const {
    auto* v = find(key);
    if (!v) return 0;
    if (v->is_number_integer()) return v->get<int64_t>();
    if (v->is_number_unsigned()) return static_cast<int64_t>(v->get<uint64_t>());
    // 2.9 becomes 2, -2.9 becomes -2 and 1e300 the largest int64_t.
    if (v->is_number_float()) return int64TowardZero(v->get<double>());
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    return 0;
}

int32_t Decoder::decodeInt32(const std::string& key) const {
    int64_t v = decodeInt64(key);
    // Out of range gives 0, not the nearest limit: 3000000000 reads as 0.
    if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min()) {
        return 0;
    }
    return static_cast<int32_t>(v);
}

double Decoder::decodeDouble(const std::string& key) const {
    auto* v = find(key);
    if (!v) return 0.0;
    if (v->is_number()) return v->get<double>();
    if (v->is_boolean()) return v->get<bool>() ? 1.0 : 0.0;
    return 0.0;
}

bool Decoder::decodeBool(const std::string& key) const {
    auto* v = find(key);
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    // 0.5 is true here, though decodeInt64 reads it as 0.
    if (v->is_number()) return v->get<double>() != 0.0;
    return false;
}

std::optional<Bytes> Decoder::decodeData(const std::string& key) const {
    auto* v = find(key);
    if (!v || !v->is_object()) return std::nullopt;
    auto it = v->find(kData);
    if (it == v->end() || !it->is_string()) return std::nullopt;
    return base64Decode(it->get<std::string>());
}

std::optional<nlohmann::json> Decoder::decodeJson(const std::string& key) const {
    auto* v = find(key);
    if (!v) return std::nullopt;
    return *v;
}

// The class is compared before initWithCoder runs, so a mismatch leaves `into` untouched; a
// refusal by initWithCoder may leave it partly filled.
bool Decoder::decodeObject(const std::string& key, Codable& into) const {
    auto* v = find(key);
    if (!v || !v->is_object()) return false;
    auto cls = v->find(kClass);
    auto fields = v->find(kFields);
    if (cls == v->end() || fields == v->end() || !cls->is_string() || !fields->is_object()) {
        return false;
    }
    if (cls->get<std::string>() != into.archiveClassName()) return false;
    return into.initWithCoder(Decoder(*fields));
}

Bytes archivedData(const Codable& root) {
    nlohmann::json doc{
        {kArchiver, kArchiverName}, {kVersion, kVersionValue}, {kRoot, encodeObjectValue(root)}};
    // Text that is not UTF-8 is stored with U+FFFD in place of the bad bytes.
    return toBytes(doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<Decoder> openArchive(std::span<const uint8_t> data, const std::string& className) {
    // Archives come back from storage: one that nests past the bound is no
    // archive, so that no deep value is ever copied or walked.
    auto doc = parseJSONBounded(asText(data));
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    auto archiver = doc.find(kArchiver);
    auto version = doc.find(kVersion);
    auto root = doc.find(kRoot);
    if (archiver == doc.end() || *archiver != kArchiverName) return std::nullopt;
    // The type is checked too because 1.0 compares equal to 1 in this library. Any other version
    // is refused, so raising kVersionValue shuts out archives stored before.
    if (version == doc.end() || !version->is_number_integer() || *version != kVersionValue) {
        return std::nullopt;
    }
    if (root == doc.end() || !root->is_object()) return std::nullopt;
    auto cls = root->find(kClass);
    auto fields = root->find(kFields);
    if (cls == root->end() || !cls->is_string() || *cls != className) return std::nullopt;
    if (fields == root->end() || !fields->is_object()) return std::nullopt;
    // The Decoder gets its own copy, since doc ends with this function.
    return Decoder(*fields);
}

}  // namespace pf
