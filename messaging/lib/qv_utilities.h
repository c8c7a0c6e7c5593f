#pragma once
// Stateless helpers of the library: its folders, Base64, DES ciphering of
// texts, image scaling and JPEG compression, and the device description sent
// at connect time. Every operation may run on any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/text.h"
#include "platform/media/geometry.h"
#include "platform/media/image.h"

class QVUtilities {
  public:
    // The current local time as "yyyy-MM-dd HH:mm:ss".
    static std::string currentSystemTime();

    // Standard alphabet with "=" padding, no line breaks; "" for no bytes.
    static std::string base64EncodedStringFrom(std::span<const uint8_t> bytes);
    static std::string base64EncodedStringFrom(const std::optional<pf::Bytes>& bytes);
    static std::string base64EncodedStringFrom(const pf::Bytes& bytes) {
        return base64EncodedStringFrom(std::span<const uint8_t>(bytes));
    }
    // White space and "=" are skipped wherever they stand. Nothing for
    // nothing, a text that is not ASCII, a character outside the alphabet or a
    // single symbol left over at the end.
    static std::optional<pf::Bytes> dataWithBase64EncodedString(
        const std::optional<std::string>& text);

    // Single DES, ECB, PKCS#7 padding; the key is the first 8 bytes of the
    // key text's UTF-8 (at most 32 bytes are taken), padded with zero bytes.
    // Nothing when the cipher fails (a wrong length or padding on deciphering).
    static std::optional<pf::Bytes> desEncrypt(std::span<const uint8_t> data, std::string_view key);
    static std::optional<pf::Bytes> desDecrypt(std::span<const uint8_t> data, std::string_view key);
    // The application's bundle identifier from its information list
    // ("Info.json" among the resources); "" when unknown.
    static std::string bundleIdentifier();
    // Base64 of the DES-enciphered UTF-8 bytes under the application's bundle
    // identifier; "" for nothing or "".
    static std::string base64StringFromText(const std::optional<std::string>& text);
    // The reverse; "" for nothing or "", nothing when the text does not
    // decipher into UTF-8.
    static std::optional<std::string> textFromBase64String(const std::optional<std::string>& text);

    // The image drawn at (width x scale, height x scale) points.
    static pf::ImagePtr scaleImage(const pf::ImagePtr& image, float scale);
    // The image scaled to fit inside the target, proportions kept, no margins.
    static pf::ImagePtr imageByScalingAndCropSize(const pf::ImagePtr& image, pf::Size targetSize);
    // A picture of exactly the target size with the image fitted and centred
    // in it; the uncovered margins stay transparent.
    static pf::ImagePtr scaleToSize(pf::Size targetSize, const pf::ImagePtr& image);
    // JPEG at quality 1.0, or again at maxDataLength / length when that is
    // longer than maxDataLength.
    static std::optional<pf::Bytes> compressedImageWithMaxDataLength(const pf::ImagePtr& image,
                                                                     size_t maxDataLength);
    // imageByScalingAndCropSize, then compressedImageWithMaxDataLength.
    static std::optional<pf::Bytes> compressedImageAndScalingSizeMaxDataLen(
        const pf::ImagePtr& image, pf::Size targetSize, size_t maxDataLen);
    // JPEG at `percent` (0...1) of the image itself when it is smaller than the
    // target in both directions, else of the image fitted into the target.
    static std::optional<pf::Bytes> compressedImageAndScalingSizePercent(const pf::ImagePtr& image,
                                                                         pf::Size targetSize,
                                                                         double percent);

    // True when the file (a path or a "file://" address) exists: this
    // platform has no backup to leave it out of, so that always holds then.
    static bool excludeBackupKeyForURL(const std::string& url);

    // home + "/Documents"
    static std::string applicationDocumentsDirectory();
    // applicationDocumentsDirectory + "/io.vessiq"
    static std::string vessDocumentsDirectory();
    // the caches folder + "/Vessiq"; logs "cacheDirectory=..." on every call.
    static std::string vessImageCacheDirectory();

    // Mobile country code and network code; "" without telephony.
    static std::string currentCarrier();
    // "WIFI" while the platform's network is Wi-Fi, else "".
    static std::string currentNetWork();
    static std::string currentSystemVersion();
    // deviceModelName of the machine's hardware identifier.
    static std::string currentDeviceModel();
    // The marketing name of a hardware identifier; an unknown one unchanged.
    static std::string deviceModelName(std::string_view identifier);
};
