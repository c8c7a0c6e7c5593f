#pragma once
// The rows of the profile editor. Each row shows a title at its left and a
// right arrow, holds the account property it shows (`key`) and its value
// (`objectData`), and tells the editor by `cellType` what a tap on it edits.
#include <any>
#include <memory>
#include <optional>
#include <string>

#include "app/core/models/ld_image.h"
#include "app/core/ui/ld_base_table_view_cell.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"

class LDPersonalProfileBaseCell : public LDKeyedRowCell {
  public:
    explicit LDPersonalProfileBaseCell(
        pf::TableViewCellStyle style = pf::TableViewCellStyle::Default,
        std::string reuseIdentifier = "");

    // The row height the table is told.
    float height = 50;
    // The grey line along the bottom.
    std::shared_ptr<pf::View> separatorLine;
};

// A text row: the value shows right-aligned before the arrow.
class LDNicknameTableViewCell : public LDPersonalProfileBaseCell {
  public:
    explicit LDNicknameTableViewCell(pf::TableViewCellStyle style = pf::TableViewCellStyle::Default,
                                     std::string reuseIdentifier = "");
    // A text value also shows in contentLabel; any other leaves it.
    void setDataWithKey(const std::optional<std::string>& key, const std::any& object) override;

    std::shared_ptr<pf::Label> contentLabel;
};

// The avatar row: the portrait where the arrow would be.
class LDPersonalHeadViewCell : public LDPersonalProfileBaseCell {
  public:
    explicit LDPersonalHeadViewCell(pf::TableViewCellStyle style = pf::TableViewCellStyle::Default,
                                    std::string reuseIdentifier = "");
    // A text value is the portrait's address: downloaded, then shown.
    void setDataWithKey(const std::optional<std::string>& key, const std::any& object) override;
    // Shows a picture at once; a download still under way no longer replaces it.
    void showHeadImage(LDImage image);

    std::shared_ptr<pf::ImageView> headImageView;

  private:
    void getImageWithUrl(const std::string& url);
    // Counts what was last asked to show, so that only the latest download lands.
    unsigned shown_ = 0;
};

// The row that opens the WeChat QR code, with a small code picture.
class LDQRCodeTableViewCell : public LDPersonalProfileBaseCell {
  public:
    explicit LDQRCodeTableViewCell(pf::TableViewCellStyle style = pf::TableViewCellStyle::Default,
                                   std::string reuseIdentifier = "");
    // A picture value also shows in the small image view.
    void setDataWithKey(const std::optional<std::string>& key, const std::any& object) override;

    std::shared_ptr<pf::ImageView> _QRCodeImageView;
};

// A one-label text row on the disclosure base.
class LDPersonalProfileTableViewCell : public LDBaseTableViewCell {
  public:
    explicit LDPersonalProfileTableViewCell(
        pf::TableViewCellStyle style = pf::TableViewCellStyle::Default,
        std::string reuseIdentifier = "");

    std::shared_ptr<pf::Label> contentLabel;
};
