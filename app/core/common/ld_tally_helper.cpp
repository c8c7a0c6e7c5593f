/*
 * Reports screen appearances to the analytics client. installScreenHook registers one observer for
 * the process, which filters by class name and sends a page begin or end. On appearing it also
 * looks the class up in the singleton's table and, if found, sends the entry as event attributes.
 * The table is built in the constructor from kTable and can be replaced later.
 */
#include "app/core/common/ld_tally_helper.h"

#include <mutex>

#include "app/core/common/ld_analytics.h"
#include "platform/ui/view_controller.h"

namespace {

constexpr const char* kControllerEventId = "ControllerEventId";

// One row of the table below: the screen's class name is the lookup key, the other two become the
// attribute's key and value.
struct Entry {
    const char* className;
    const char* eventId;
    const char* pageName;
};

// The event ids are keys of the analytics service's configuration: sent as
// written ("infomation" included).
const Entry kTable[] = {
    {"LDHomeViewController", "lumidorf_main_tab_navigator", "底部主页"},
    {"LDPetViewController", "lumidorf_main_tab_pet_master", "底部宠主"},
    {"LDJournalViewController", "lumidorf_main_tab_infomation", "底部资讯"},
    {"LDPersonalViewController", "lumidorf_main_tab_person_center", "个人中心"},
    {"LDTabBarController", "lumidorf_main_root_tab", "主页"},
    {"LDQRCodeViewController", "lumidorf_navigator_qr_code", "微信二维码"},
    {"LDPublichViewController", "lumidorf_navigator_my_publish", "我的动态"},
    {"LDScheduleListViewController", "lumidorf_navigator_date_schedule", "日程安排"},
    {"LDDialpadViewController", "lumidorf_navigator_tel_pet_master", "联系宠主"},
    {"LDEditorScheduleViewController", "lumidorf_navigator_popup_new_schedule", "新建日程"},
    {"LDPersonSettingViewController", "lumidorf_pet_master_person_info", "个人资料"},
    {"LDPetOnwerSettingViewController", "lumidorf_pet_master_item_select", "查看宠主"},
    {"LDCallStatusViewController", "lumidorf_pet_master_item_select", "拨打宠主电话"},
    {"LDConversationViewController", "lumidorf_pet_master_talk_with_doctor", "宠主聊天"},
    {"LDPetDetailViewController", "lumidorf_pet_master_lookup_pet_info", "查看宠物信息"},
    {"LDAddTreatmentRecordViewController", "lumidorf_pet_master_add_pet_diagnosis", "添加诊疗纪录"},
    {"LDWorkMessageViewController", "lumidorf_my_work_information", "工作信息"},
    {"LDIntroductionViewController", "lumidorf_my_person_description", "个人介绍"},
    {"LDPersonalSettingViewController", "lumidorf_my_setting", "设置"},
    {"LDJournalDetailDetailViewController", "lumidorf_news_detail", "新闻资讯详情"},
    // Under no screen's class name: the hook never sends it.
    {"LDMyReport", "lumidorf_my_report", "报表"},
};

// Tells the application's own screens from other view controllers by the prefix, compared with its
// case.
bool isApplicationScreen(const std::string& className) {
    return className.size() >= 2 && className.compare(0, 2, "LD") == 0;
}

}  // namespace

LDTallyHelper& LDTallyHelper::sharedInstance() {
    // Created at first use and not destroyed, so the observer can still reach it late in the
    // process's life.
    static auto* helper = new LDTallyHelper;
    return *helper;
}

LDTallyHelper::LDTallyHelper() : viewControllers_(nlohmann::json::object()) {
    for (const Entry& e : kTable) {
        // The nested braces make a JSON object with one member, not an array. Rows are keyed by
        // class name, so two screens may share an event id, as "lumidorf_pet_master_item_select"
        // does, and still keep their own page names.
        viewControllers_[e.className] = {{e.eventId, e.pageName}};
    }
}

std::optional<nlohmann::json> LDTallyHelper::getDataWithKey(const std::string& className) const {
    auto it = viewControllers_.find(className);
    // An unlisted class is an ordinary case: its page is still logged, but no event follows.
    if (it == viewControllers_.end()) return std::nullopt;
    return *it;
}

void LDTallyHelper::eventWithAttributes(const nlohmann::json& attributes) const {
    if (attributes.is_null()) return;
    LDAnalyticsClient::shared()->event(kControllerEventId, attributes);
}

void LDTallyHelper::installScreenHook() {
    static std::once_flag once;
    // A second registration would report each page twice, so repeated calls do nothing.
    std::call_once(once, [] {
        pf::ViewController::addAppearanceObserver(
            [](pf::ViewController& vc, pf::AppearanceEvent event) {
                // Page begin and end are tied to the "will" events; the other appearance events
                // are ignored so that one showing is not counted again.
                if (event != pf::AppearanceEvent::WillAppear &&
                    event != pf::AppearanceEvent::WillDisappear) {
                    return;
                }
                std::string name = vc.className();
                if (!isApplicationScreen(name)) return;
                auto analytics = LDAnalyticsClient::shared();
                if (event == pf::AppearanceEvent::WillDisappear) {
                    analytics->endLogPageView(name);
                    return;
                }
                analytics->beginLogPageView(name);
                LDTallyHelper& helper = sharedInstance();
                // The table is read at each appearance, so one put in by setViewControllers counts
                // from the next screen on. A showing of "LDHomeViewController" thus yields a page
                // begin and then an event with {"lumidorf_main_tab_navigator": "底部主页"}.
                if (auto entry = helper.getDataWithKey(name)) helper.eventWithAttributes(*entry);
            });
    });
}
