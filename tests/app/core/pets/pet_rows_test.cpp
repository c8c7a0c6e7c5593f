// The row families on their own: the information page's rows as they are
// made, and the pet detail rows with their field editor.
#include <gmock/gmock.h>

#include "app/core/pets/ld_pet_detail_cells.h"
#include "app/core/ui/ld_pet_information_cells.h"
#include "platform/ui/act.h"
#include "tests/app/core/pets/pets_fixture.h"

namespace petstest {
namespace {

using RowsTest = PetsTest;

// Builds single table rows directly, without a table, and checks their default contents, their
// layout at a fixed 375 width and how they take values through setTag. Rows that are measured get
// a frame and a layout pass by hand first, since no table sizes them here. The last test puts a
// row behind an editor screen pushed on the fixture's navigation stack and follows the value from
// row to editor and back when the screen is left.
TEST_F(RowsTest, InformationRowsStartWithTheDefaultPictureEmptyLinesAndTheArrow) {
    LDPetBaseTableViewCell base(pf::TableViewCellStyle::Default, "identifier");
    EXPECT_EQ(base.cellHeight, 40);
    // The base row has no type at all, while the information row below holds an empty string; an
    // empty optional does not compare equal to "", so the two defaults stay distinct.
    EXPECT_EQ(base.cellType, std::nullopt);
    EXPECT_FALSE(base.cellData.has_value());

    auto info = std::make_shared<LDPetInformationTableViewCell>(pf::TableViewCellStyle::Default,
                                                                "identifier");
    EXPECT_EQ(info->cellHeight, 60);
    EXPECT_EQ(info->cellType, "");
    EXPECT_EQ(info->leftImageView->image()->name(), "default_headimage");
    EXPECT_EQ(info->rightView->image()->name(), "account_arrow");
    EXPECT_EQ(info->petNameLabel->text(), "");
    EXPECT_EQ(info->ageLabel->text(), "");
    info->setFrame(pf::Rect(0, 0, 375, 60));
    info->layoutIfNeeded();
    EXPECT_EQ(info->leftImageView->frame(), pf::Rect(15, 10, 40, 40));
    // Half of the 40 side, so the square picture is rounded to a circle.
    EXPECT_EQ(info->leftImageView->layer().cornerRadius, 20);
    EXPECT_EQ(info->petNameLabel->frame().x(), 60);
    EXPECT_EQ(info->petNameLabel->frame().center().y, 20);
    EXPECT_EQ(info->ageLabel->frame(), pf::Rect(60, 25, 180, 30));
    EXPECT_EQ(info->ageLabel->textColor(), pf::Color::rgb255(188, 188, 188));
    // The arrow is centred in the 60 high row, (60 - 15) / 2 = 22.5, and ends at 365, 10 short of
    // the right edge.
    EXPECT_EQ(info->rightView->frame(), pf::Rect(355, 22.5, 10, 15));
    // Setting the height changes nothing else.
    info->cellHeight = 90;
    EXPECT_EQ(info->leftImageView->image()->name(), "default_headimage");

    auto tel = std::make_shared<LDPetOnwerTelNumberTableViewCell>(pf::TableViewCellStyle::Default,
                                                                  "identifier");
    EXPECT_EQ(tel->leftLabel->text(), "电话");
    EXPECT_EQ(tel->rightLabel->text(), "");
    EXPECT_EQ(tel->rightLabel->textAlignment(), pf::TextAlignment::Right);
    tel->setFrame(pf::Rect(0, 0, 375, 40));
    tel->layoutIfNeeded();
    EXPECT_EQ(tel->rightLabel->frame().maxX(), 360);
}

// Each row kind gets its value through the same setTag call, but the type held in the value
// differs: text, picture or bool. The checks run from the defaults to the set value, so a row that
// ignored setTag would fail.
TEST_F(RowsTest, DetailRowsShowTheirValueByKind) {
    auto text =
        std::make_shared<LDPetDetailTableViewCell>(pf::TableViewCellStyle::Default, "identifier");
    EXPECT_EQ(text->leftLabel->text(), "昵称");
    EXPECT_EQ(text->rightlabel->text(), "未填写");
    // An empty string counts as a value: it replaces the initial placeholder text instead of
    // bringing it back.
    text->setTag("宠物名称", "nickname", std::string(), "string");
    EXPECT_EQ(text->rightlabel->text(), "");  // not "未填写"
    EXPECT_EQ(text->key, "nickname");
    EXPECT_EQ(text->cellType, "nickname");
    text->setFrame(pf::Rect(0, 0, 375, 60));
    text->layoutIfNeeded();
    EXPECT_EQ(text->rightView->frame(), pf::Rect(355, 22.5, 10, 15));
    // The text ends 5 before the arrow, which starts at 355.
    EXPECT_EQ(text->rightlabel->frame().maxX(), 350);

    auto head =
        std::make_shared<LDPetDetailHeadViewCell>(pf::TableViewCellStyle::Default, "identifier");
    EXPECT_EQ(head->headImageView->image()->name(), "headImage.jpg");
    EXPECT_TRUE(head->rightlabel->isHidden());
    head->setFrame(pf::Rect(0, 0, 375, 80));
    head->layoutIfNeeded();
    EXPECT_EQ(head->headImageView->frame(), pf::Rect(295, 10, 60, 60));
    LDImage picked = pf::Image::filled({10, 10}, pf::Color::green());
    head->setTag("头像", "avatar", picked, "headImage");
    EXPECT_EQ(head->headImageView->image(), picked);  // at once, no fetch
    head->setTag("头像", "avatar", std::string("file:///no/such/picture.png"), "headImage");
    // The file does not exist, so the earlier picture has to stay. The expected result is that the
    // wait runs out without the image changing.
    EXPECT_FALSE(pf::runMainLoopUntil([&] { return head->headImageView->image() != picked; },
                                      std::chrono::milliseconds(200)));

    auto sw = std::make_shared<LDPetDetailSwicthTableViewCell>(pf::TableViewCellStyle::Default,
                                                               "identifier");
    sw->setTag("是否驱虫", "deworming", true, "BOOL");
    EXPECT_TRUE(sw->_switch->isOn());
    // Setting both states shows that the switch follows the value, and leaves it off for the
    // toggle below.
    sw->setTag("是否驱虫", "deworming", false, "BOOL");
    EXPECT_FALSE(sw->_switch->isOn());
    EXPECT_TRUE(sw->rightlabel->isHidden());
    EXPECT_TRUE(sw->rightView->isHidden());
    sw->setFrame(pf::Rect(0, 0, 375, 60));
    sw->layoutIfNeeded();
    EXPECT_EQ(sw->_switch->frame().maxX(), 365);
    pf::act::toggle(*sw->_switch);
    // The toggle starts from off, so true here can only come from the control writing into the
    // row's data.
    EXPECT_EQ(std::get<bool>(sw->data), true);
}

TEST_F(RowsTest, TheFieldEditorStartsWithTheRowsTextAndAlwaysWritesBack) {
    auto root = std::make_shared<pf::ViewController>();
    show(root);
    auto row =
        std::make_shared<LDPetDetailTableViewCell>(pf::TableViewCellStyle::Default, "identifier");
    // The editor gets its key, input type and row before the push, so they are in place when its
    // view appears; the layout pass then gives the input field its final frame.
    auto open = [&] {
        auto editor = std::make_shared<LDPetDetailEditorController>();
        editor->key = row->key;
        editor->inputViewType = "NSTextField";
        editor->petDetailTableViewCell = row;
        nav_->pushViewController(editor, true);
        window_->layoutIfNeeded();
        return editor;
    };

    row->setTag("宠物名称", "nickname", std::string("豆豆"), "string");
    auto editor = open();
    EXPECT_EQ(nav_->navigationBar().titleLabel().text(), "请输入文字");
    EXPECT_FALSE(tabs_->isTabBarShown());
    EXPECT_EQ(editor->_inputTextView->frame(), pf::Rect(20, 84, 335, 44));
    EXPECT_EQ(editor->_inputTextView->text(), "豆豆");
    // Going back is what triggers the write to the row, so the row's data is read only after it.
    // Nothing was typed, so the text must come through unchanged.
    pf::act::goBack(*nav_);
    EXPECT_TRUE(tabs_->isTabBarShown());
    EXPECT_EQ(std::get<std::string>(row->data), "豆豆");

    // A value that is no text starts the field empty, and leaving writes
    // the empty text back.
    row->setTag("年龄", "age", true, "string");
    editor = open();
    EXPECT_EQ(editor->_inputTextView->text(), "");
    pf::act::goBack(*nav_);
    // The row held a bool before the editor opened. std::get throws if the variant still holds
    // that bool, so this also proves that the value's type was replaced by text.
    EXPECT_EQ(std::get<std::string>(row->data), "");
    EXPECT_EQ(row->rightlabel->text(), "");
}

}  // namespace
}  // namespace petstest
