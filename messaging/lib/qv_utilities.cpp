/*
 * Gathers helpers in which many public calls are thin layers over shared routines. Texts are
 * enciphered by desCipher under the bundle identifier and then written as Base64; the way back
 * undoes these steps in reverse and stops at the first that fails. The image calls work out a size
 * or rectangle, hand it to drawn, and may encode the result as JPEG. Failure in the cipher and
 * image calls is reported by an empty optional or a null image, which the layers above pass on.
 */
#include "messaging/lib/qv_utilities.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#include <sys/utsname.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/foundation/date_format.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/reachability.h"
#include "platform/media/bundle_info.h"
#include "platform/media/canvas.h"

namespace {

std::optional<pf::Bytes> desCipher(std::span<const uint8_t> data, std::string_view key,
                                   bool encipher) {
    // The key text fills a 33-byte zeroed buffer; only its first 8 bytes key the cipher.
    std::array<unsigned char, 33> keyBuffer{};
    // The limit of 32 keeps a long key inside the buffer. A short key such as "abc" leaves five
    // zero bytes to complete the eight that are used.
    std::memcpy(keyBuffer.data(), key.data(), std::min<size_t>(key.size(), 32));
    DES_cblock keyBlock;
    std::memcpy(keyBlock, keyBuffer.data(), 8);
    DES_key_schedule schedule;
    // The unchecked call takes the bytes as they are; the checked one refuses keys without odd
    // parity, which ordinary text seldom has.
    DES_set_key_unchecked(&keyBlock, &schedule);

    pf::Bytes input(data.begin(), data.end());
    if (encipher) {
        // The pad is 1 to 8 bytes long: 5 bytes of input get three bytes of value 3, and 16 bytes
        // get a whole extra block of 8s. Deciphering can thus count on a pad being there.
        size_t pad = 8 - input.size() % 8;
        input.insert(input.end(), pad, static_cast<uint8_t>(pad));
    } else if (input.empty() || input.size() % 8 != 0) {
        // Enciphered data is a whole number of blocks and at least one. Refusing the rest here
        // also keeps output.back() below from reading an empty buffer.
        return std::nullopt;
    }
    pf::Bytes output(input.size());
    // Each block is handled by itself, with nothing carried over to the next.
    for (size_t i = 0; i < input.size(); i += 8) {
        DES_cblock in, out;
        std::memcpy(in, input.data() + i, 8);
        DES_ecb_encrypt(&in, &out, &schedule, encipher ? DES_ENCRYPT : DES_DECRYPT);
        std::memcpy(output.data() + i, out, 8);
    }
    if (!encipher) {
        uint8_t pad = output.back();
        // With at least 8 bytes of output, a pad of at most 8 cannot make the subtraction below
        // wrap around.
        if (pad < 1 || pad > 8) return std::nullopt;
        for (size_t i = output.size() - pad; i < output.size(); ++i) {
            if (output[i] != pad) return std::nullopt;
        }
        output.resize(output.size() - pad);
    }
    return output;
}

// The last step of the scaling calls. The destination may be smaller than the canvas, as in
// scaleToSize, and a canvas that is not valid gives null.
pf::ImagePtr drawn(const pf::Image& image, pf::Size canvasSize, pf::Rect dest) {
    pf::Canvas canvas(canvasSize, 1);
    if (!canvas.isValid()) return nullptr;
    canvas.drawImage(image, dest);
    return canvas.image();
}

struct DeviceModel {
    std::string_view identifier;
    std::string_view name;
};

// Matched on the whole identifier. Several identifiers can share a name, as "iPhone3,1" and
// "iPhone3,2" do, so a name does not lead back to one identifier. The last two rows are processor
// names, not device identifiers.
constexpr DeviceModel kDeviceModels[] = {
    {"iPhone1,1", "iPhone 2G (A1203)"},
    {"iPhone1,2", "iPhone 3G (A1241/A1324)"},
    {"iPhone2,1", "iPhone 3GS (A1303/A1325)"},
    {"iPhone3,1", "iPhone 4 (A1332)"},
    {"iPhone3,2", "iPhone 4 (A1332)"},
    {"iPhone3,3", "iPhone 4 (A1349)"},
    {"iPhone4,1", "iPhone 4S (A1387/A1431)"},
    {"iPhone5,1", "iPhone 5 (A1428)"},
    {"iPhone5,2", "iPhone 5 (A1429/A1442)"},
    {"iPhone5,3", "iPhone 5c (A1456/A1532)"},
    {"iPhone5,4", "iPhone 5c (A1507/A1516/A1526/A1529)"},
    {"iPhone6,1", "iPhone 5s (A1453/A1533)"},
    {"iPhone6,2", "iPhone 5s (A1457/A1518/A1528/A1530)"},
    {"iPhone7,1", "iPhone 6 Plus (A1522/A1524)"},
    {"iPhone7,2", "iPhone 6 (A1549/A1586)"},
    {"iPod1,1", "iPod Touch 1G (A1213)"},
    {"iPod2,1", "iPod Touch 2G (A1288)"},
    {"iPod3,1", "iPod Touch 3G (A1318)"},
    {"iPod4,1", "iPod Touch 4G (A1367)"},
    {"iPod5,1", "iPod Touch 5G (A1421/A1509)"},
    {"iPad1,1", "iPad 1G (A1219/A1337)"},
    {"iPad2,1", "iPad 2 (A1395)"},
    {"iPad2,2", "iPad 2 (A1396)"},
    {"iPad2,3", "iPad 2 (A1397)"},
    {"iPad2,4", "iPad 2 (A1395+New Chip)"},
    {"iPad2,5", "iPad Mini 1G (A1432)"},
    {"iPad2,6", "iPad Mini 1G (A1454)"},
    {"iPad2,7", "iPad Mini 1G (A1455)"},
    {"iPad3,1", "iPad 3 (A1416)"},
    {"iPad3,2", "iPad 3 (A1403)"},
    {"iPad3,3", "iPad 3 (A1430)"},
    {"iPad3,4", "iPad 4 (A1458)"},
    {"iPad3,5", "iPad 4 (A1459)"},
    {"iPad3,6", "iPad 4 (A1460)"},
    {"iPad4,1", "iPad Air (A1474)"},
    {"iPad4,2", "iPad Air (A1475)"},
    {"iPad4,3", "iPad Air (A1476)"},
    {"iPad4,4", "iPad Mini 2G (A1489)"},
    {"iPad4,5", "iPad Mini 2G (A1490)"},
    {"iPad4,6", "iPad Mini 2G (A1491)"},
    {"i386", "iPhone Simulator"},
    {"x86_64", "iPhone Simulator"},
};

}  // namespace

std::string QVUtilities::currentSystemTime() {
    // The quotes mark the separators as literal text within the pattern.
    return pf::formatDate(pf::nowSecondsSince1970(), "yyyy'-'MM'-'dd' 'HH':'mm':'ss");
}

std::string QVUtilities::base64EncodedStringFrom(std::span<const uint8_t> bytes) {
    return pf::base64Encode(bytes);
}

std::string QVUtilities::base64EncodedStringFrom(const std::optional<pf::Bytes>& bytes) {
    // Missing bytes and empty bytes both become "", so the caller cannot tell them apart.
    return bytes ? base64EncodedStringFrom(std::span<const uint8_t>(*bytes)) : std::string();
}

std::optional<pf::Bytes> QVUtilities::dataWithBase64EncodedString(
    const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return pf::base64Decode(*text, pf::Base64Reading::Lenient);
}

std::optional<pf::Bytes> QVUtilities::desEncrypt(std::span<const uint8_t> data,
                                                 std::string_view key) {
    return desCipher(data, key, true);
}

std::optional<pf::Bytes> QVUtilities::desDecrypt(std::span<const uint8_t> data,
                                                 std::string_view key) {
    return desCipher(data, key, false);
}

std::string QVUtilities::bundleIdentifier() {
    return pf::mainBundleString("CFBundleIdentifier").value_or("");
}

std::string QVUtilities::base64StringFromText(const std::optional<std::string>& text) {
    if (!text || text->empty()) return {};
    // The identifier serves as the key text, so reading back needs the same one; of
    // "com.example.chat" the cipher uses "com.exam".
    auto enciphered = desEncrypt(pf::toBytes(*text), bundleIdentifier());
    return base64EncodedStringFrom(enciphered);
}

std::optional<std::string> QVUtilities::textFromBase64String(
    const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::string();
    auto bytes = dataWithBase64EncodedString(text);
    if (!bytes) return std::nullopt;
    auto deciphered = desDecrypt(*bytes, bundleIdentifier());
    if (!deciphered) return std::nullopt;
    std::string result(pf::asText(*deciphered));
    // The padding check alone can let a wrong key through: a last byte that happens to be 1
    // already passes, about one chance in 256. This test rejects such output when it is not valid
    // UTF-8.
    if (!pf::isValidUtf8(result)) return std::nullopt;
    return result;
}

pf::ImagePtr QVUtilities::scaleImage(const pf::ImagePtr& image, float scale) {
    if (!image) return nullptr;
    // At scale 0.5 an image of 200 x 100 is drawn at 100 x 50. The scale is not checked here;
    // whether the resulting size is usable is left to the canvas.
    pf::Size size{image->size().width * scale, image->size().height * scale};
    return drawn(*image, size, pf::Rect({0, 0}, size));
}

pf::ImagePtr QVUtilities::imageByScalingAndCropSize(const pf::ImagePtr& image,
                                                    pf::Size targetSize) {
    if (!image) return nullptr;
    pf::Size size = image->size();
    if (size.isEmpty()) return nullptr;
    // The smaller ratio makes both sides fit: 400 x 200 into 100 x 100 gives min(0.25, 0.5) = 0.25
    // and so 100 x 50. A ratio above 1 enlarges the image. The empty size is turned away first
    // because it would be a divisor here.
    double f = std::min(targetSize.width / size.width, targetSize.height / size.height);
    pf::Size scaled{size.width * f, size.height * f};
    return drawn(*image, scaled, pf::Rect({0, 0}, scaled));
}

pf::ImagePtr QVUtilities::scaleToSize(pf::Size targetSize, const pf::ImagePtr& image) {
    // Pixel counts serve instead of points; the fitted size depends only on their proportion, and
    // zero would be a divisor below.
    if (!image || image->widthPixels() <= 0 || image->heightPixels() <= 0) return nullptr;
    float pw = static_cast<float>(image->widthPixels());
    float ph = static_cast<float>(image->heightPixels());
    float f = std::min(static_cast<float>(targetSize.width) / pw,
                       static_cast<float>(targetSize.height) / ph);
    double w = pw * f, h = ph * f;
    // Offsets are cut to whole numbers, so the margins may differ slightly: 400 x 200 into 101 x
    // 100 is drawn 50.5 high, and the offset of 24.75 becomes 24.
    double x = std::trunc((targetSize.width - w) / 2);
    double y = std::trunc((targetSize.height - h) / 2);
    return drawn(*image, targetSize, pf::Rect(x, y, w, h));
}

std::optional<pf::Bytes> QVUtilities::compressedImageWithMaxDataLength(const pf::ImagePtr& image,
                                                                       size_t maxDataLength) {
    if (!image) return std::nullopt;
    auto full = image->encodeJPEG(1.0);
    // A failed encoding also returns here, so below this line the length is known and greater than
    // the limit.
    if (!full || full->size() <= maxDataLength) return full;
    // The quality is the ratio of the lengths: a limit of 100000 against 400000 bytes gives 0.25.
    // This second result is returned without being measured.
    return image->encodeJPEG(static_cast<double>(maxDataLength) / full->size());
}

std::optional<pf::Bytes> QVUtilities::compressedImageAndScalingSizeMaxDataLen(
    const pf::ImagePtr& image, pf::Size targetSize, size_t maxDataLen) {
    return compressedImageWithMaxDataLength(imageByScalingAndCropSize(image, targetSize),
                                            maxDataLen);
}

std::optional<pf::Bytes> QVUtilities::compressedImageAndScalingSizePercent(
    const pf::ImagePtr& image, pf::Size targetSize, double percent) {
    if (!image) return std::nullopt;
    pf::Size size = image->size();
    // Both sides must be smaller, which keeps a small image from being enlarged. An image of 50 x
    // 300 for a target of 100 x 200 still goes through the scaling and comes out about 33 x 200.
    if (size.width < targetSize.width && size.height < targetSize.height) {
        return image->encodeJPEG(percent);
    }
    auto scaled = imageByScalingAndCropSize(image, targetSize);
    if (!scaled) return std::nullopt;
    return scaled->encodeJPEG(percent);
}

bool QVUtilities::excludeBackupKeyForURL(const std::string& url) {
    std::string path = url.rfind("file://", 0) == 0 ? url.substr(7) : url;
    std::error_code ec;
    // The error code overload keeps a failed lookup from throwing; it counts as not existing.
    return !path.empty() && std::filesystem::exists(path, ec);
}

std::string QVUtilities::applicationDocumentsDirectory() {
    return (pf::homeDirectory() / "Documents").string();
}

std::string QVUtilities::vessDocumentsDirectory() {
    return applicationDocumentsDirectory() + "/io.vessiq";
}

std::string QVUtilities::vessImageCacheDirectory() {
    std::string caches = pf::cachesDirectory().string();
    pf::log("cacheDirectory=%s", caches.c_str());
    return caches + "/Vessiq";
}

std::string QVUtilities::currentCarrier() {
    // The platform has no telephony: no country or network code to give.
    return std::string();
}

std::string QVUtilities::currentNetWork() {
    // The platform's network is Wi-Fi or cellular; it names no radio
    // technology for the latter.
    return pf::Reachability::networkStatus() == pf::ReachableViaWiFi ? "WIFI" : "";
}

std::string QVUtilities::currentSystemVersion() {
    utsname u{};
    if (uname(&u) != 0) return {};
    // This is the release text of the kernel as uname reports it, which need not match the
    // system's marketed version.
    return u.release;
}

std::string QVUtilities::currentDeviceModel() {
    utsname u{};
    if (uname(&u) != 0) return {};
    return deviceModelName(u.machine);
}

std::string QVUtilities::deviceModelName(std::string_view identifier) {
    for (const auto& model : kDeviceModels) {
        if (model.identifier == identifier) return std::string(model.name);
    }
    // An identifier outside the table, such as "iPhone9,1", is returned as it came, so new
    // hardware is still reported by its identifier.
    return std::string(identifier);
}
