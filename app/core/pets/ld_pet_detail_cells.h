#pragma once
// The key/value rows of the pet information tab and the one-field editor of
// a text row. A row holds the value it shows until the screen's Save copies
// it into the pet.
#include <cstdint>
#include <memory>
#include <string>

#include "app/core/pets/ld_pet_common.h"
#include "platform/ui/control.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view_controller.h"

// Title on the left, value text on the right, an arrow.
class LDPetDetailTableViewCell : public pf::TableViewCell {
  public:
    LDPetDetailTableViewCell(pf::TableViewCellStyle style, std::string reuseIdentifier);

    // Sets the row up: title, key and value; the kind ("string",
    // "headImage", "BOOL") says how the value shows.
    virtual void setTag(const std::string& title, const std::string& key, LDCellData value,
                        const std::string& kind);

    void layoutSubviews() override;

    std::shared_ptr<pf::Label> leftLabel;
    std::shared_ptr<pf::Label> rightlabel;
    std::shared_ptr<pf::ImageView> rightView;
    std::string key;
    std::string cellType;
    LDCellData data;
    double cellHeight = 60;
};

// Title and a 60 by 60 picture, loaded from the value (an address) or set
// directly.
class LDPetDetailHeadViewCell : public LDPetDetailTableViewCell {
  public:
    LDPetDetailHeadViewCell(pf::TableViewCellStyle style, std::string reuseIdentifier);

    void setTag(const std::string& title, const std::string& key, LDCellData value,
                const std::string& kind) override;
    // Fetches the picture in the background; it shows only while the row's
    // value is still that address and nothing was shown since.
    void downloadImage(const std::string& url);
    static LDImage getImageFromURL(const std::string& url);
    // Shows a picture at once (a picked one); fetches still under way no
    // longer show theirs.
    void showPicture(const LDImage& picture);

    void layoutSubviews() override;

    std::shared_ptr<pf::ImageView> headImageView;

  private:
    uint64_t shownGeneration_ = 0;
};

// Title and an on/off switch that edits the value (a boolean).
class LDPetDetailSwicthTableViewCell : public LDPetDetailTableViewCell {
  public:
    LDPetDetailSwicthTableViewCell(pf::TableViewCellStyle style, std::string reuseIdentifier);

    void setTag(const std::string& title, const std::string& key, LDCellData value,
                const std::string& kind) override;
    void switchChanged();

    void layoutSubviews() override;

    std::shared_ptr<pf::Switch> _switch;
};

// One text field that edits one text row; leaving writes the field back.
class LDPetDetailEditorController : public pf::ViewController {
  public:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    std::shared_ptr<LDPetDetailTableViewCell> petDetailTableViewCell;
    std::string key;
    std::string inputViewType;
    std::shared_ptr<pf::TextField> _inputTextView;
};
