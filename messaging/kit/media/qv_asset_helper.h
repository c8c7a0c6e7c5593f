#pragma once
// The kit's way into the photo library: its albums, and the photos of one.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/device/photo_library.h"

class QVAssetHelper {
  public:
    static QVAssetHelper& shareAssetHelper();

    // Once per album of the kinds in `type`, then once with none. With
    // access refused, an alert says so and the completion is not called.
    void getGroupsWithALAssetsGroupType(
        uint32_t type, std::function<void(const pf::AssetsGroupPtr&)> resultCompletion);
    // The album's photos (videos left out), in album order, listed anew on a
    // global queue, where `results` runs; nothing for no album.
    void getPhotosOfGroup(const pf::AssetsGroupPtr& group,
                          std::function<void(const std::vector<pf::AssetPtr>&)> results);

    // Filled by no one; kept for callers that look.
    std::vector<pf::AssetsGroupPtr> assetsGroups;
};
