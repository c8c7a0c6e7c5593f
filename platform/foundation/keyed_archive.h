#pragma once
// Keyed archiving: an object writes itself as named fields into a JSON
// document (encodeWithCoder) and reads itself back (initWithCoder). An archive
// is bytes (JSON text) fit to keep in user defaults as data. Reading bytes
// that are not an archive of the expected class gives nothing, never a crash.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/foundation/text.h"

namespace pf {

class Coder;
class Decoder;

class Codable {
  public:
    virtual ~Codable() = default;
    // Stored in the archive and checked when reading it back.
    virtual std::string archiveClassName() const = 0;
    virtual void encodeWithCoder(Coder& coder) const = 0;
    // False when the fields do not make a valid object.
    virtual bool initWithCoder(const Decoder& decoder) = 0;
};

class Coder {
  public:
    void encodeString(const std::string& key, const std::string& value);
    void encodeString(const std::string& key, const char* value) {
        encodeString(key, std::string(value));
    }
    // Nothing writes no key, so decoding gives nothing back.
    void encodeString(const std::string& key, const std::optional<std::string>& value);
    void encodeInt64(const std::string& key, int64_t value);
    void encodeInt32(const std::string& key, int32_t value) { encodeInt64(key, value); }
    void encodeDouble(const std::string& key, double value);
    void encodeBool(const std::string& key, bool value);
    void encodeData(const std::string& key, std::span<const uint8_t> value);
    // Plain JSON (arrays and dictionaries of texts, numbers, booleans).
    void encodeJson(const std::string& key, const nlohmann::json& value);
    void encodeObject(const std::string& key, const Codable& value);

    const nlohmann::json& fields() const { return fields_; }

  private:
    nlohmann::json fields_ = nlohmann::json::object();
};

// Reading a key that is absent or holds another kind of value gives nothing
// (or 0 / false for the number and boolean forms).
class Decoder {
  public:
    explicit Decoder(nlohmann::json fields) : fields_(std::move(fields)) {}

    bool containsValueForKey(const std::string& key) const;
    std::optional<std::string> decodeString(const std::string& key) const;
    int64_t decodeInt64(const std::string& key) const;
    int32_t decodeInt32(const std::string& key) const;
    double decodeDouble(const std::string& key) const;
    bool decodeBool(const std::string& key) const;
    std::optional<Bytes> decodeData(const std::string& key) const;
    std::optional<nlohmann::json> decodeJson(const std::string& key) const;
    // Fills `into` from the nested object; false when absent, of another
    // class or refused by its initWithCoder.
    bool decodeObject(const std::string& key, Codable& into) const;

  private:
    const nlohmann::json* find(const std::string& key) const;
    nlohmann::json fields_;
};

Bytes archivedData(const Codable& root);

// The fields of the root object when `data` is an archive of `className`.
std::optional<Decoder> openArchive(std::span<const uint8_t> data, const std::string& className);

// A new T read from the archive, or null. T: default-constructible Codable.
template <class T>
std::shared_ptr<T> unarchiveObject(std::span<const uint8_t> data) {
    auto object = std::make_shared<T>();
    auto decoder = openArchive(data, object->archiveClassName());
    if (!decoder || !object->initWithCoder(*decoder)) return nullptr;
    return object;
}

}  // namespace pf
