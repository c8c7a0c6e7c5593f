// The one-field work-information editor and the work-information table rows.
#include <gmock/gmock.h>

#include "app/practice/work/ld_editor_work_message_view_controller.h"
#include "app/practice/work/ld_work_message_cells.h"
#include "platform/ui/act.h"
#include "tests/app/practice/profile/profile_fixture.h"

namespace profiletest {
namespace {

using ::testing::ElementsAre;

// Keeps each report in order, so that a test can check both the content and that there was exactly
// one.
class Finished : public LDEditorWorkMessageDelegate {
  public:
    void editorFinishedWithType(const std::string& type, const std::string& value) override {
        results.emplace_back(type, value);
    }
    std::vector<std::pair<std::string, std::string>> results;
};

using WorkEditorTest = ProfileScreenTest;

TEST_F(WorkEditorTest, ShowsTheStartTextInABorderedArea) {
    auto editor = std::make_shared<LDEditorWorkMessageViewController>();
    editor->type = "hospital";
    editor->value = "仁爱动物医院";
    push(editor);
    const double w = editor->view()->bounds().width();
    pf::TextView& area = *editor->mainTextField;
    // A margin of 20 on either side, hence the width of w - 40.
    EXPECT_EQ(area.frame(), pf::Rect(20, 84, w - 40, 120));
    EXPECT_EQ(area.font().size, 16);
    EXPECT_EQ(area.layer().borderWidth, 0.5);
    EXPECT_EQ(area.layer().borderColor, pf::Color::black());
    EXPECT_EQ(area.layer().cornerRadius, 5);
    EXPECT_TRUE(area.clipsToBounds());
    EXPECT_EQ(area.text(), "仁爱动物医院");
    EXPECT_FALSE(editor->automaticallyAdjustsScrollViewInsets());
    // The editor sets no title of its own: the value is missing, not empty.
    EXPECT_FALSE(editor->title().has_value());
}

TEST_F(WorkEditorTest, HandsTheTextBackWhenLeft) {
    struct Case {
        const char* start;
        bool clear;
        const char* typed;
        const char* result;
    };
    // Untouched, cleared, filled from empty, and added to. In the last case typing goes after the
    // start text, so 主治 and 医师 give 主治医师.
    for (const Case& c :
         {Case{"内科", false, "", "内科"}, Case{"内科", true, "", ""},
          Case{"", false, "外科", "外科"}, Case{"主治", false, "医师", "主治医师"}}) {
        SCOPED_TRACE(c.result);
        auto finished = std::make_shared<Finished>();
        auto editor = std::make_shared<LDEditorWorkMessageViewController>();
        editor->type = "sections";
        editor->value = c.start;
        editor->delegate = finished;
        push(editor);
        // Clearing replaces the text directly, while typing below adds to what is there. The order
        // matters if a case ever does both.
        if (c.clear) editor->mainTextField->setText("");
        if (*c.typed) pf::act::type(*editor->mainTextField, c.typed);
        pf::act::dismissKeyboard();
        pf::act::goBack(*nav_);
        // Exactly one pair is expected: ending the editing must not report a result in addition to
        // the one sent on leaving. The type comes back unchanged, so the receiver can tell which
        // field was edited.
        EXPECT_THAT(finished->results,
                    ElementsAre(std::pair<std::string, std::string>("sections", c.result)));
    }
}

using WorkCellsTest = ProfileScreenTest;

TEST_F(WorkCellsTest, TheKeyValueRowHoldsWhatItIsGiven) {
    LDWorkMessageBaseTableViewCell cell(pf::TableViewCellStyle::Default, "work");
    EXPECT_EQ(cell.height, 40);
    EXPECT_EQ(cell.cellType, "");
    EXPECT_EQ(cell.leftLabel->text(), "头像");
    EXPECT_EQ(cell.rightLabel->text(), "");
    EXPECT_EQ(cell.rightView->image()->name(), "account_arrow");
    cell.setDataWithKey("hospital", std::string("仁爱"));
    EXPECT_EQ(cell.key, "hospital");
    // The cast succeeds only if the stored type is exactly std::string, which is why the call
    // above wraps the literal.
    EXPECT_EQ(std::any_cast<std::string>(cell.objectData), "仁爱");
    // Handing over data only stores it; the label is not redrawn from it.
    EXPECT_EQ(cell.rightLabel->text(), "");
}

TEST_F(WorkCellsTest, ExperienceRowsShowTheAccountOrWhatIsMissing) {
    struct Case {
        const char* name;
        LDText hospital, department, title;
        // LDWorkExperienceTableViewCell, then LDExperienceTableViewCell.
        std::vector<std::string> work, experience;
    };
    // The two rows treat missing values differently. For a null hospital the first shows "" and
    // the second keeps 头像. For absent values the first still asks for department and title, while
    // the second shows empty lines. An empty text never brings up a prompt in either.
    const Case cases[] = {
        {"filled",
         "仁爱",
         "内科",
         "主治医师",
         {"仁爱", "内科", "主治医师"},
         {"仁爱", "内科", "主治医师"}},
        {"null",
         LDText::null(),
         LDText::null(),
         LDText::null(),
         {"", "请填写科室", "请填写职称"},
         {"头像", "请填写科室", "请填写职称"}},
        {"absent", LDText(), LDText(), LDText(), {"", "请填写科室", "请填写职称"}, {"", "", ""}},
        {"empty", "", "", "", {"", "", ""}, {"", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The account must be filled before the cells are made, because they read it during
        // construction.
        LDAccountModel& account = LDAccountModel::sharedInstance();
        account.hospital = c.hospital;
        account.department = c.department;
        account.title = c.title;
        auto work = std::make_shared<LDWorkExperienceTableViewCell>();
        EXPECT_THAT(
            (std::vector<std::string>{work->hospitalLabel->text(), work->sectionsLabel->text(),
                                      work->jobtitleLabel->text()}),
            ::testing::ElementsAreArray(c.work));
        auto experience = std::make_shared<LDExperienceTableViewCell>();
        EXPECT_THAT((std::vector<std::string>{experience->leftLabel->text(),
                                              experience->sectionsLabel->text(),
                                              experience->obtitleLabel->text()}),
                    ::testing::ElementsAreArray(c.experience));
    }
}

TEST_F(WorkCellsTest, ExperienceRowsLayOutThreeLinesWithAGreenBadge) {
    LDAccountModel& account = LDAccountModel::sharedInstance();
    account.hospital = "仁爱动物医院";
    account.department = "内科";
    account.title = "主治医师";
    auto work = std::make_shared<LDWorkExperienceTableViewCell>();
    auto experience = std::make_shared<LDExperienceTableViewCell>();
    EXPECT_EQ(work->cellHeight, 90);
    EXPECT_EQ(experience->height, 90);
    EXPECT_EQ(work->workStatus->text(), "上班中");
    EXPECT_EQ(experience->workStatus->text(), "工作中");

    // Maps the differently named labels of the two cells to the same places, so that one set of
    // checks serves both.
    struct Lines {
        pf::Label *first, *badge, *second, *third;
    };
    for (auto [cell, lines] :
         {std::pair<pf::TableViewCell*, Lines>{
              work.get(),
              {work->hospitalLabel.get(), work->workStatus.get(), work->sectionsLabel.get(),
               work->jobtitleLabel.get()}},
          std::pair<pf::TableViewCell*, Lines>{
              experience.get(),
              {experience->leftLabel.get(), experience->workStatus.get(),
               experience->sectionsLabel.get(), experience->obtitleLabel.get()}}}) {
        // The cell and then its content view are laid out explicitly, so that the label frames are
        // final when they are read.
        cell->setFrame(pf::Rect(0, 0, 375, 90));
        cell->layoutIfNeeded();
        cell->contentView().layoutIfNeeded();
        pf::Rect first = lines.first->frame();
        EXPECT_EQ(first.x(), 15);
        EXPECT_EQ(first.y(), 10);
        EXPECT_EQ(first.height(), 30);
        EXPECT_EQ(lines.badge->frame().x(), first.maxX());
        EXPECT_EQ(lines.badge->frame().height(), 20);
        // The badge is 20 high on a line of 30 and shares its middle, so it starts at 10 + 5 = 15.
        EXPECT_EQ(lines.badge->frame().midY(), first.midY());
        EXPECT_EQ(lines.badge->backgroundColor(), pf::Color::rgb255(93, 171, 37));
        EXPECT_EQ(lines.badge->textColor(), pf::Color::white());
        EXPECT_EQ(lines.badge->layer().cornerRadius, 5);
        EXPECT_TRUE(lines.badge->clipsToBounds());
        // The lines stack without gaps: 10 + 30 = 40, then 40 + 20 = 60, and the third ends at 80,
        // leaving 10 of the cell's 90. The width is compared with itself, so it is left open.
        EXPECT_EQ(lines.second->frame(), pf::Rect(15, 40, lines.second->frame().width(), 20));
        EXPECT_EQ(lines.second->font().size, 12);
        EXPECT_EQ(lines.second->textColor(), pf::Color::rgb255(198, 198, 198));
        EXPECT_EQ(lines.third->frame(), pf::Rect(15, 60, lines.third->frame().width(), 20));
        EXPECT_EQ(lines.third->font().size, 14);

        // Selection does not take the badge's colour away.
        lines.badge->setBackgroundColor(pf::Color::clear());
        // The colour was wiped just before, so a setSelected that merely left the badge alone
        // would fail here; it has to set the green again.
        cell->setSelected(true);
        EXPECT_EQ(lines.badge->backgroundColor(), pf::Color::rgb255(93, 171, 37));
    }
}

TEST_F(WorkCellsTest, RowsReadTheAccountOnceWhenMade) {
    LDAccountModel& account = LDAccountModel::sharedInstance();
    account.department = "内科";
    auto before = std::make_shared<LDWorkExperienceTableViewCell>();
    account.department = "外科";
    // A cell already made does not follow the account. To show a changed department a new cell has
    // to be made.
    EXPECT_EQ(before->sectionsLabel->text(), "内科");
    EXPECT_EQ(std::make_shared<LDWorkExperienceTableViewCell>()->sectionsLabel->text(), "外科");
}

TEST_F(WorkCellsTest, TheClinicHoursRowShowsItsFixedText) {
    auto cell = std::make_shared<LDClinicHoursTableViewCell>();
    EXPECT_EQ(cell->cellHeight, 50);
    EXPECT_EQ(cell->contentLabel->text(), "周二上午，周三下午");
    EXPECT_EQ(cell->contentLabel->font().size, 14);
    cell->setFrame(pf::Rect(0, 0, 375, 50));
    cell->layoutIfNeeded();
    cell->contentView().layoutIfNeeded();
    // The margins are 15 on the left and 10 on the right, hence 375 - 25 = 350. Vertically 10 + 30
    // + 10 fills the row's 50.
    EXPECT_EQ(cell->contentLabel->frame(), pf::Rect(15, 10, 375 - 25, 30));
}

}  // namespace
}  // namespace profiletest
