// The one-field profile editor and the introduction editor: both report or
// save what they hold when they are left.
#include <gmock/gmock.h>

#include "app/practice/profile/ld_editor_person_information_view_controller.h"
#include "app/practice/profile/ld_introduction_view_controller.h"
#include "app/practice/profile/ld_profile_values.h"
#include "platform/ui/act.h"
#include "tests/app/practice/profile/profile_fixture.h"

namespace profiletest {
namespace {

using ::testing::ElementsAre;

// Checks two editor screens that act when they are left rather than through a save button. The
// one-field editor hands its delegate a key, a type and the field's text; the introduction editor
// writes its text to the shared account, sends the account to the server and tells its delegate
// once that has succeeded. Recorders stand in as delegates and keep what they receive. Tests
// configure a screen, push it, edit it, go back and then compare the recorded calls, the requests
// and the account.
struct Report {
    std::string key;
    // An absent value and an empty string compare as different, so a cleared field has to be
    // reported as "" to match.
    std::optional<std::string> value;
    std::string type;
    // Lets ElementsAre compare whole reports.
    bool operator==(const Report&) const = default;
};

class ReportRecorder : public LDEditorPersonInformationDelegate {
  public:
    void editorFinishedWithKey(const std::string& key, const std::any& value,
                               const std::string& type) override {
        reports.push_back({key, ldprofile::textOf(value), type});
    }
    std::vector<Report> reports;
};

using PersonInformationEditorTest = ProfileScreenTest;

TEST_F(PersonInformationEditorTest, ShowsOneBorderedFieldAndHidesTheTabBar) {
    auto editor = std::make_shared<LDEditorPersonInformationViewController>();
    editor->value = std::string("李明");
    push(editor);
    const double w = editor->view()->bounds().width();
    EXPECT_EQ(editor->view()->backgroundColor(), pf::Color::white());
    EXPECT_EQ(editor->_mainTextField->frame(), pf::Rect(20, 84, w - 40, 40));
    EXPECT_EQ(editor->_mainTextField->layer().borderWidth, 0.5);
    EXPECT_EQ(editor->_mainTextField->layer().cornerRadius, 5);
    EXPECT_TRUE(editor->_mainTextField->clipsToBounds());
    EXPECT_EQ(editor->_mainTextField->placeholder(), "");
    EXPECT_EQ(editor->_mainTextField->text(), "李明");
    EXPECT_FALSE(tabs_->isTabBarShown());
    pf::act::goBack(*nav_);
    EXPECT_TRUE(tabs_->isTabBarShown());
}

TEST_F(PersonInformationEditorTest, ReportsTheFieldAsItIsWhenLeft) {
    struct Case {
        const char* name;
        // Held as std::any because the cases also start from a null text and from no value at all.
        std::any start;
        bool clear;
        std::string typed;
        std::string reported;
    };
    // Typing adds to what the field holds: "138" left in place and "x9" typed give "138x9". With
    // clear set, the old text goes first, so "a@b" becomes just "no at sign". Neither result is
    // checked for form, and a start value that is no text counts as an empty field.
    const Case cases[] = {
        {"untouched", std::string("李明"), false, "", "李明"},
        {"cleared", std::string("李明"), true, "", ""},
        {"typed over", std::string("a@b"), true, "no at sign", "no at sign"},
        {"phone with letters", std::string("138"), false, "x9", "138x9"},
        {"a start value that is no text", LDText::null(), false, "", ""},
        {"no start value, typed", std::any(), false, "13800138000", "13800138000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto recorder = std::make_shared<ReportRecorder>();
        auto editor = std::make_shared<LDEditorPersonInformationViewController>();
        editor->key = "email";
        editor->type = "Email";
        editor->value = c.start;
        editor->delegate = recorder;
        push(editor);
        if (c.clear) pf::act::clearText(*editor->_mainTextField);
        if (!c.typed.empty()) pf::act::type(*editor->_mainTextField, c.typed);
        // Nothing may be reported while the field is being edited; the report comes with the way
        // back.
        EXPECT_TRUE(recorder->reports.empty());
        pf::act::goBack(*nav_);
        EXPECT_THAT(recorder->reports, ElementsAre(Report{"email", c.reported, "Email"}));
        // The editor's own value is replaced by the reported text too.
        EXPECT_EQ(ldprofile::textOf(editor->value), c.reported);
    }
}

TEST_F(PersonInformationEditorTest, ReportsAgainEachTimeItDisappearsAndNeedsNoDelegate) {
    auto recorder = std::make_shared<ReportRecorder>();
    auto editor = std::make_shared<LDEditorPersonInformationViewController>();
    editor->key = "nickname";
    editor->type = "NickName";
    editor->value = std::string("李明");
    editor->delegate = recorder;
    push(editor);
    push(std::make_shared<LDPlaceholderViewController>("上面",
                                                       LDPlaceholderViewController::Place::Pushed));
    // The first report came when the pushed screen covered the editor. This step only uncovers it,
    // and the next one leaves it for the second report.
    pf::act::goBack(*nav_);
    pf::act::goBack(*nav_);
    EXPECT_EQ(recorder->reports.size(), 2u);

    auto alone = std::make_shared<LDEditorPersonInformationViewController>();
    alone->value = std::string("x");
    push(alone);
    pf::act::goBack(*nav_);
    EXPECT_EQ(ldprofile::textOf(alone->value), "x");  // nothing was reported, nothing replaced
}

class MessageRecorder : public LDIntroductionViewDelete {
  public:
    void editorFinishedWithMessage(const std::string& message) override {
        messages.push_back(message);
    }
    std::vector<std::string> messages;
};

class IntroductionTest : public ProfileScreenTest {
  protected:
    // Call signIn() first when the text matters, since the area is filled from the shared account.
    std::shared_ptr<LDIntroductionViewController> open() {
        auto screen = std::make_shared<LDIntroductionViewController>();
        screen->delegate = recorder_;
        return push(screen);
    }
    // Leaves the screen and waits for the update's outcome.
    void leaveAndExpect(pf::ProgressHUDState state, const char* status) {
        // Going back is what starts the update, so a scripted answer must be in place before this
        // helper is called. A failed ASSERT here ends the helper only, not the test.
        pf::act::goBack(*nav_);
        ASSERT_TRUE(hudShowed(state, status));
        pf::ProgressHUD::dismiss();
    }
    std::shared_ptr<MessageRecorder> recorder_ = std::make_shared<MessageRecorder>();
};

TEST_F(IntroductionTest, ShowsTheIntroductionInAGreyAreaAndHidesTheTabBar) {
    signIn();
    auto s = open();
    const double w = s->view()->bounds().width();
    EXPECT_EQ(s->contentTextView->frame(), pf::Rect(20, 75, w - 40, 120));
    EXPECT_EQ(s->contentTextView->backgroundColor(), pf::Color::rgb255(233, 233, 233));
    EXPECT_EQ(s->contentTextView->font().size, 18);
    EXPECT_EQ(s->contentTextView->text(), "从事小动物内科临床十余年，擅长犬猫消化及皮肤疾病。");
    EXPECT_FALSE(s->automaticallyAdjustsScrollViewInsets());
    EXPECT_EQ(s->view()->backgroundColor(), pf::Color::white());
    EXPECT_FALSE(s->title().has_value());
    EXPECT_FALSE(tabs_->isTabBarShown());
}

TEST_F(IntroductionTest, LeavingSendsTheWholeAccountOnceEvenUnchanged) {
    signIn();
    open();
    leaveAndExpect(pf::ProgressHUDState::Success, "更新成功");
    EXPECT_THAT(hudStatuses(), ElementsAre("正在更新...", "更新成功"));
    EXPECT_EQ(requestsFor("doctor/update"), 1u);
    json sent = server_->lastRequest("doctor/update")->json();
    EXPECT_EQ(sent["introduction"], "从事小动物内科临床十余年，擅长犬猫消化及皮肤疾病。");
    // Neither the id nor the hospital was edited; finding them in the request shows that the whole
    // account is sent and not just the introduction.
    EXPECT_EQ(sent["id"], kDoctorId);
    EXPECT_EQ(sent["hospital"], "仁爱动物医院");
    EXPECT_THAT(recorder_->messages,
                ElementsAre("从事小动物内科临床十余年，擅长犬猫消化及皮肤疾病。"));
    EXPECT_TRUE(tabs_->isTabBarShown());
}

TEST_F(IntroductionTest, SavesTextAsTypedLineBreaksIncludedAndAClearedAreaAsEmpty) {
    signIn();
    for (const std::string& text : {std::string("第一行\n第二行\n\n  末尾 "), std::string()}) {
        auto s = open();
        pf::act::dismissKeyboard();
        // Removes the text taken from the account, so that the typed text stands alone. In the
        // second round nothing is typed and the empty area itself is what gets saved.
        s->contentTextView->setText("");
        if (!text.empty()) pf::act::type(*s->contentTextView, text);
        pf::act::dismissKeyboard();
        leaveAndExpect(pf::ProgressHUDState::Success, "更新成功");
        EXPECT_EQ(server_->lastRequest("doctor/update")->json()["introduction"], text);
        EXPECT_EQ(LDAccountModel::sharedInstance().introduction, text);
        // Clears the first round's outcome, which would otherwise satisfy the wait in the second
        // round.
        pf::ProgressHUD::reset();
    }
}

TEST_F(IntroductionTest, ANullIntroductionOpensAnEmptyArea) {
    signIn();
    LDAccountModel::sharedInstance().introduction = LDText::null();
    auto s = open();
    EXPECT_EQ(s->contentTextView->text(), "");
}

TEST_F(IntroductionTest, AFailedUpdateKeepsTheTextInMemoryOnlyAndShowsTheTabBar) {
    signIn();
    // Stores the account with its old introduction, which gives the last check something to
    // compare with after the failed update.
    LDAccountModel::storeSharedAccount();
    auto s = open();
    pf::act::type(*s->contentTextView, "新");
    pf::act::dismissKeyboard();
    // The status is 200, so the failure has to be recognised from the errorCode in the body.
    server_->script("doctor/update", {200, "application/json", R"({"errorCode":1})"});
    leaveAndExpect(pf::ProgressHUDState::Error, "更新失败");
    EXPECT_TRUE(tabs_->isTabBarShown());
    EXPECT_TRUE(recorder_->messages.empty());
    // The new character stays in the shared account although the server refused it, while the
    // stored copy below keeps the old text.
    EXPECT_EQ(LDAccountModel::sharedInstance().introduction,
              "从事小动物内科临床十余年，擅长犬猫消化及皮肤疾病。新");
    EXPECT_EQ(LDAccountModel::storedAccount()->introduction,
              "从事小动物内科临床十余年，擅长犬猫消化及皮肤疾病。");
}

}  // namespace
}  // namespace profiletest
