/*
 * Shows article lists as a web page on one screen and a single article on a second. The list
 * screen keeps the chosen list in selectedIndex, and a tap on either half of the switch sets it,
 * repaints the halves and loads that list. Each address the web view is about to load passes
 * through LDBridgeLink, which either lets it load or starts the detail segue with the article's
 * address as sender. prepareForSegue copies that address into the detail screen, which reads it
 * once in viewDidLoad, so it must be set before that view loads.
 */
#include "app/practice/info/ld_journal_view_controller.h"

#include "app/core/common/ld_app_configure.h"
#include "app/core/common/ld_common.h"
#include "app/core/common/ld_tally_helper.h"
#include "app/core/ui/ld_app_tab_bar_configure.h"
#include "app/practice/info/ld_bridge_link.h"
#include "app/practice/info/ld_web_scene.h"
#include "platform/foundation/text.h"
#include "platform/ui/gesture.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/window.h"

namespace {

const pf::Color kChosenTextColor = pf::Color::rgb255(70, 158, 202);

std::shared_ptr<pf::Label> switchLabel(const char* text) {
    auto label = std::make_shared<pf::Label>(pf::Rect(0, 0, 75, 25));
    label->setFont(pf::Font::system(14));
    label->setTextAlignment(pf::TextAlignment::Center);
    label->setText(text);
    return label;
}

}  // namespace

// ---- LDJournalViewController ----

void LDJournalViewController::loadView() {
    mainWebView = ldLoadWebViewScene(*this);
}

void LDJournalViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    // The bar gets an opaque picture; the page starts under the bar, as
    // content does below an opaque bar.
    setEdgesForExtendedLayout(pf::kRectEdgeAll & ~pf::kRectEdgeTop);
    // The bar takes a picture, not a colour, so a plain view in the bar colour is drawn into an
    // image. Without a navigation controller the picture is dropped.
    auto barBackground =
        std::make_shared<pf::View>(pf::Rect(0, -20, pf::Screen::bounds().width(), 64));
    barBackground->setBackgroundColor(LDCommon::topBarBackgroundColor());
    setNavigationControllerBackgroundWithImage(LDCommon::convertViewToImage(*barBackground));

    selectedIndex = 0;
    mainWebView->setScalesPageToFit(true);
    // The delegate is set before the first request so that this load, too, goes through the link
    // check and the progress messages.
    mainWebView->setDelegate(as<pf::WebViewDelegate>());
    mainWebView->loadRequest(LDWebAddresses::dailyList());
}

// Builds the switch afresh on every appearance, because viewWillDisappear discards it. The web
// page is not reloaded here, so coming back from an article keeps the list as it was.
void LDJournalViewController::viewWillAppear(bool animated) {
    pf::ViewController::viewWillAppear(animated);
    std::weak_ptr<LDJournalViewController> weak = as<LDJournalViewController>();

    // If the screen appears twice without disappearing, the earlier switch must go first, or two
    // would lie on the bar.
    if (topView) topView->removeFromSuperview();
    const double width = view()->frame().width();
    // Centred on the bar: a view 320 wide gives x = (320 - 150) / 2 = 85. The two halves of 75
    // fill the 150 exactly, and the radius of 12.5 is half the height, which rounds the ends.
    topView = std::make_shared<pf::View>(pf::Rect((width - 150) / 2, 10, 150, 25));
    topView->layer().cornerRadius = 12.5;
    topView->layer().borderColor = pf::Color::white();
    topView->layer().borderWidth = 0.5;
    topView->setClipsToBounds(true);

    leftTopView = std::make_shared<pf::View>(pf::Rect(0, 0, 75, 25));
    // The recognizer lives in a view this screen owns, so it gets a weak pointer; a strong one
    // would keep the screen alive through its own switch.
    leftTopView->addGestureRecognizer(
        pf::tapCalling(weak, &LDJournalViewController::leftViewTapped));
    leftTopViewLabel = switchLabel("资讯");
    leftTopView->addSubview(leftTopViewLabel);
    topView->addSubview(leftTopView);

    rightTopView = std::make_shared<pf::View>(pf::Rect(75, 0, 75, 25));
    rightTopView->addGestureRecognizer(
        pf::tapCalling(weak, &LDJournalViewController::rightViewTapped));
    rightTopViewLabel = switchLabel("日报");
    rightTopView->addSubview(rightTopViewLabel);
    topView->addSubview(rightTopView);

    // Paints from selectedIndex, so the half chosen before the screen was left is marked again.
    colourSwitch();
    if (auto* nav = navigationController()) nav->navigationBar().addSubview(topView);
}

// The navigation bar is shared with the screens pushed on top, so the switch has to leave it or it
// would cover their titles.
void LDJournalViewController::viewWillDisappear(bool animated) {
    pf::ViewController::viewWillDisappear(animated);
    if (topView) topView->removeFromSuperview();
    topView.reset();
}

// The chosen half is white with coloured text, the other clear with white text. The check on
// topView matters because the part pointers are first set in viewWillAppear, together with it.
void LDJournalViewController::colourSwitch() {
    if (!topView) return;
    auto paint = [](pf::View& part, pf::Label& label, bool chosen) {
        part.setBackgroundColor(chosen ? pf::Color::white() : pf::Color::clear());
        label.setTextColor(chosen ? kChosenTextColor : pf::Color::white());
    };
    paint(*leftTopView, *leftTopViewLabel, selectedIndex == 0);
    paint(*rightTopView, *rightTopViewLabel, selectedIndex == 1);
}

void LDJournalViewController::leftViewTapped() {
    selectedIndex = 0;
    colourSwitch();
    mainWebView->loadRequest(LDWebAddresses::dailyList());
    LDTallyHelper::sharedInstance().eventWithAttributes({{"lumidorf_information_daily", "日报"}});
}

void LDJournalViewController::rightViewTapped() {
    selectedIndex = 1;
    colourSwitch();
    mainWebView->loadRequest(LDAppConfigure::sharedInstance().newsUrl);
    LDTallyHelper::sharedInstance().eventWithAttributes(
        {{"lumidorf_information_information", "资讯"}});
}

void LDJournalViewController::setNavigationControllerBackgroundWithImage(
    const pf::ImagePtr& image) {
    if (auto* nav = navigationController()) nav->navigationBar().setBackgroundImage(image);
}

void LDJournalViewController::prepareForSegue(pf::StoryboardSegue& segue, const std::any& sender) {
    if (segue.identifier() != kDetailSegue) return;
    auto detail =
        std::dynamic_pointer_cast<LDJournalDetailDetailViewController>(segue.destination());
    // The pointer form of any_cast gives null for another type instead of throwing. The sender
    // must hold exactly a std::string, as shouldListLoad passes it; otherwise webUrl stays empty
    // and the detail page requests nothing.
    const auto* address = std::any_cast<std::string>(&sender);
    if (detail && address) detail->webUrl = *address;
}

// False for an article link, which has by then already started the detail segue; true lets the web
// view load the address itself.
bool LDJournalViewController::webViewShouldStartLoad(pf::WebView&, const std::string& url,
                                                     pf::WebViewNavigationType) {
    return LDBridgeLink::shouldListLoad(*this, url, kDetailSegue);
}

void LDJournalViewController::webViewDidStartLoad(pf::WebView&) {
    pf::ProgressHUD::show("正在加载...");
}

void LDJournalViewController::webViewDidFinishLoad(pf::WebView&) {
    pf::ProgressHUD::showSuccess("加载完成...");
}

void LDJournalViewController::webViewDidFailLoad(pf::WebView&, int) {
    pf::ProgressHUD::showError("加载失败...");
}

// ---- LDJournalDetailDetailViewController ----

void LDJournalDetailDetailViewController::loadView() {
    mainWebView = ldLoadWebViewScene(*this);
}

void LDJournalDetailDetailViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    setTitle("详情");
    if (auto* nav = navigationController()) nav->navigationBar().setTintColor(pf::Color::white());
    mainWebView->setScalesPageToFit(true);
    mainWebView->setDelegate(as<pf::WebViewDelegate>());
    // detailAddress removed the percent escapes when it read the link, so they are put back for
    // the request.
    if (webUrl) mainWebView->loadRequest(pf::percentEscape(*webUrl));
}

// The tab bar is shared by the whole app; hiding it here is paired with showing it in
// viewWillDisappear.
void LDJournalDetailDetailViewController::viewWillAppear(bool animated) {
    pf::ViewController::viewWillAppear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(true);
}

void LDJournalDetailDetailViewController::viewWillDisappear(bool animated) {
    pf::ViewController::viewWillDisappear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(false);
}

void LDJournalDetailDetailViewController::webViewDidStartLoad(pf::WebView&) {
    pf::ProgressHUD::show("正在加载...");
}

void LDJournalDetailDetailViewController::webViewDidFinishLoad(pf::WebView&) {
    pf::ProgressHUD::showSuccess("加载完成");
}

void LDJournalDetailDetailViewController::webViewDidFailLoad(pf::WebView&, int) {
    pf::ProgressHUD::showError("加载失败");
}
