/*
 * Wraps the photo library for the album and grid screens: one call lists albums, the other
 * collects one album's photos into a vector. The album list is handed on group by group, while the
 * photos are delivered together, on the background queue that read them, so callers must return to
 * the main queue before touching views.
 */
#include "messaging/kit/media/qv_asset_helper.h"

#include "messaging/kit/entry/qv_kit_utility.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/alert.h"

QVAssetHelper& QVAssetHelper::shareAssetHelper() {
    static QVAssetHelper* helper = new QVAssetHelper;
    return *helper;
}

void QVAssetHelper::getGroupsWithALAssetsGroupType(
    uint32_t type, std::function<void(const pf::AssetsGroupPtr&)> resultCompletion) {
    // The closing null group is passed on like the others; callers take it as the end of the list.
    pf::PhotoLibrary::enumerateGroups(
        type,
        [resultCompletion](const pf::AssetsGroupPtr& group) {
            if (resultCompletion) resultCompletion(group);
        },
        [](int) {
            pf::AlertView::make(QVKitLocalizedString("AccessRightTitle"),
                                QVKitLocalizedString("PhotoAccessRight"), {},
                                QVKitLocalizedString("Cancel"), {})
                ->show();
        });
}

void QVAssetHelper::getPhotosOfGroup(
    const pf::AssetsGroupPtr& group,
    std::function<void(const std::vector<pf::AssetPtr>&)> results) {
    if (!group) return;
    group->setAssetsFilter(pf::AssetsFilter::AllPhotos);
    // The album's folders are read in the background: an album of
    // thousands takes its time.
    pf::globalQueue().async([group, results = std::move(results)] {
        std::vector<pf::AssetPtr> photos;
        group->enumerateAssets([&](pf::AssetPtr asset, int index) {
            if (!asset || index < 0) return;
            // The index is capped at the current size: index 5 with three photos held appends at
            // position 3, while index 0 goes to the front.
            photos.insert(
                photos.begin() + std::min<size_t>(static_cast<size_t>(index), photos.size()),
                asset);
        });
        if (results) results(photos);
    });
}
