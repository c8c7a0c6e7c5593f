/*
 * Lays out the home page: a header with the account's picture, name and hospital, and below it a
 * scroll area with a two by two grid of tiles generated from a static table. viewDidLoad creates
 * everything once and derives the tile sizes from the root view's width; viewWillAppear then
 * refreshes part of the header and opens an analytics page view that viewWillDisappear closes.
 * Tile taps run member functions that perform named segues, while the bar's add button opens a
 * popup menu whose entry pushes a schedule editor.
 */
#include "app/practice/home/ld_home_view_controller.h"

#include "app/core/common/ld_analytics.h"
#include "app/core/common/ld_common.h"
#include "app/core/models/ld_account_model.h"
#include "app/core/ui/ld_app_tab_bar_configure.h"
#include "app/practice/schedule/ld_editor_schedule_view_controller.h"
#include "platform/ui/gesture.h"
#include "platform/ui/layout.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/widgets/popup_menu.h"
#include "platform/ui/window.h"

namespace {

// What one tile shows and the page method its tap runs. The member pointer carries no object, so
// the page is supplied when the recognizer is made.
struct Tile {
    const char* icon;
    const char* title;
    const char* message;
    pf::Color color;
    void (LDHomeViewController::*action)();
};

// The index decides the place in the grid: 0 top left, 1 top right, 2 bottom left, 3 bottom right.
// Reordering entries moves tiles; adding one also needs a larger count in viewDidLoad and
// constraints of its own.
const Tile kTiles[] = {
    {"zarv_new_icon", "微信二维码", "宠主用微信扫一扫", pf::Color::rgb255(0, 202, 126),
     &LDHomeViewController::qrCodeTapped},
    {"zarv_icon_13", "联系宠主", "手机号码联系宠物主人", pf::Color::rgb255(78, 181, 255),
     &LDHomeViewController::addContentTapped},
    {"zarv_icon_31", "我的报表", "查看营收状况,人员业绩", pf::Color::rgb255(237, 86, 129),
     &LDHomeViewController::dynamicTapped},
    {"zarv_icon_34", "日程安排", "查看个人日程", pf::Color::rgb255(255, 181, 4),
     &LDHomeViewController::scheduleViewTapped},
};

std::shared_ptr<pf::Label> whiteLabel(double fontSize) {
    auto label = std::make_shared<pf::Label>();
    label->setTextColor(pf::Color::white());
    label->setFont(pf::Font::system(fontSize));
    return label;
}

}  // namespace

// Icon and texts are pinned to opposite ends: the icon hangs from the top, the texts stack up from
// the bottom. In a tile 139 high the icon takes 10 to 38.5, the title 89 to 109 and the message
// 114 to 134, so a lower tile shrinks the space between icon and title first.
std::shared_ptr<LDHomeMenuItem> LDHomeMenuItem::initWithIcon(pf::ImagePtr icon,
                                                             const std::string& title,
                                                             const std::string& message) {
    auto item = std::make_shared<LDHomeMenuItem>();
    item->iconImageView = std::make_shared<pf::ImageView>(std::move(icon));
    item->addSubview(item->iconImageView);
    item->iconImageView->addConstraints({item->iconImageView->left() == item->left() + 15,
                                         item->iconImageView->top() == item->top() + 10,
                                         item->iconImageView->width() == 28.5,
                                         item->iconImageView->height() == 28.5});

    // The message is built before the title because the title's bottom edge is constrained to the
    // message's top.
    item->messageLabel = whiteLabel(12);
    item->messageLabel->setText(message);
    item->addSubview(item->messageLabel);
    item->messageLabel->addConstraints({item->messageLabel->left() == item->left() + 15,
                                        item->messageLabel->right() == item->right(),
                                        item->messageLabel->height() == 20,
                                        item->messageLabel->bottom() == item->bottom() - 5});

    item->titleLabel = whiteLabel(18);
    item->titleLabel->setText(title);
    item->addSubview(item->titleLabel);
    item->titleLabel->addConstraints({item->titleLabel->left() == item->left() + 15,
                                      item->titleLabel->right() == item->right(),
                                      item->titleLabel->height() == 20,
                                      item->titleLabel->bottom() == item->messageLabel->top() - 5});
    return item;
}

void LDHomeViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    std::weak_ptr<LDHomeViewController> weak = as<LDHomeViewController>();
    pf::View& root = *view();
    root.setBackgroundColor(pf::Color::white());
    // The bar gets an opaque picture below; the page starts under the bar,
    // as content does below an opaque bar.
    setEdgesForExtendedLayout(pf::kRectEdgeAll & ~pf::kRectEdgeTop);

    // Kept in a member because addBtnClick later reads its frame to place the menu.
    phoneIcon = std::make_shared<pf::Button>(pf::Rect(0, 0, 25, 25));
    phoneIcon->setBackgroundImage(pf::Image::named("home_add"));
    // The page owns the button and the button owns this handler, so the page is held weakly; a tap
    // after the page is gone does nothing.
    phoneIcon->addTarget(pf::kTouchUpInside, [weak](pf::Control&) {
        if (auto self = weak.lock()) self->addBtnClick();
    });
    navigationItem().setRightBarButtonItem(pf::BarButtonItem::withCustomView(phoneIcon));

    topView = std::make_shared<pf::View>();
    topView->layer().contents = pf::Image::named("bg_home.jpg");
    root.addSubview(topView);
    topView->addConstraints({topView->left() == root.left(), topView->top() == root.top(),
                             topView->right() == root.right(), topView->height() == 145});

    const double screenWidth = pf::Screen::bounds().width();
    // Serves only as the source of the bar's picture and is not added to the page.
    auto barBackground = std::make_shared<pf::View>(pf::Rect(0, -20, screenWidth, 64));
    barBackground->setBackgroundColor(LDCommon::topBarBackgroundColor());
    setNavigationControllerBackgroundWithImage(LDCommon::convertViewToImage(*barBackground));

    setTitle("Pemo");

    LDAccountModel& account = LDAccountModel::sharedInstance();
    headImage = std::make_shared<pf::ImageView>(account.headImage);
    // Half of the 70 by 70 size set below, so the clipped picture and its white border form a
    // circle.
    headImage->layer().cornerRadius = 35;
    headImage->setClipsToBounds(true);
    headImage->layer().borderWidth = 2;
    headImage->layer().borderColor = pf::Color::white();
    topView->addSubview(headImage);
    headImage->addConstraints({headImage->centerX() == topView->centerX(),
                               headImage->top() == topView->top() + 25, headImage->width() == 70,
                               headImage->height() == 70});

    usrLoginLabel = std::make_shared<pf::Label>();
    usrLoginLabel->setTextAlignment(pf::TextAlignment::Center);
    usrLoginLabel->setTextColor(pf::Color::white());
    // The name is written here and not in reloadData, so it keeps the value the account had when
    // the view was loaded.
    usrLoginLabel->setText(account.username.str());
    topView->addSubview(usrLoginLabel);
    usrLoginLabel->addConstraints({usrLoginLabel->centerX() == topView->centerX(),
                                   usrLoginLabel->top() == headImage->bottom(),
                                   usrLoginLabel->width() == 200, usrLoginLabel->height() == 20});

    companyNameLabel = std::make_shared<pf::Label>();
    companyNameLabel->setTextAlignment(pf::TextAlignment::Center);
    companyNameLabel->setTextColor(pf::Color::white());
    companyNameLabel->setText(account.hospital.str());
    topView->addSubview(companyNameLabel);
    // The header's heights add up exactly: 25 above the avatar, 70 for it, 20 for the name and 30
    // for the hospital make the 145 given to topView. Changing one of them means changing that
    // height, and the scroll area's height, which subtracts the same 145.
    companyNameLabel->addConstraints({companyNameLabel->centerX() == topView->centerX(),
                                      companyNameLabel->top() == usrLoginLabel->bottom(),
                                      companyNameLabel->width() == topView->width(),
                                      companyNameLabel->height() == 30});

    // Fixed text, not taken from the account, which is why the badge is a local and no member
    // refers to it.
    auto badge = std::make_shared<pf::Label>();
    badge->setTextAlignment(pf::TextAlignment::Center);
    badge->setTextColor(pf::Color::white());
    badge->setText("主医");
    badge->setBackgroundColor(pf::Color::rgb255(232, 109, 156));
    badge->layer().cornerRadius = 2;
    badge->setClipsToBounds(true);
    topView->addSubview(badge);
    badge->addConstraints({badge->top() == topView->top() + 25,
                           badge->left() == topView->left() + 20, badge->width() == 50,
                           badge->height() == 25});

    // The width is read once, while the view loads, and the sizes derived from it are not computed
    // again if the view's width changes later.
    const float W = static_cast<float>(root.frame().width());
    // The factors make two tiles and three gaps fill the width. For W = 375 the tile is about 171
    // wide and 139 high and the gap about 11: 11 + 171 + 11 + 171 + 11 = 375.
    menuWidth = W * 0.456f;
    menuHeight = menuWidth * 0.8128655f;
    const double gap = W * 0.029333333f;

    auto area = std::make_shared<pf::ScrollView>();
    root.addSubview(area);
    // Its width and height rather than its right and bottom edges: inside a
    // scroll view those edges stand for the end of the content.
    area->addConstraints({area->left() == root.left(), area->width() == W,
                          area->top() == topView->bottom(),
                          area->height() == root.height() - 145 - 44});

    // The tiles are collected first and positioned after the loop, because their position
    // constraints refer to one another.
    std::shared_ptr<LDHomeMenuItem> tiles[4];
    // The literal 4 has to match both kTiles and the array above.
    for (size_t i = 0; i < 4; ++i) {
        const Tile& t = kTiles[i];
        auto tile = LDHomeMenuItem::initWithIcon(pf::Image::named(t.icon), t.title, t.message);
        tile->setBackgroundColor(t.color);
        tile->layer().cornerRadius = 5;
        tile->setClipsToBounds(true);
        auto action = t.action;
        tile->addGestureRecognizer(pf::tapCalling(weak, action));
        area->addSubview(tile);
        tile->addConstraints({tile->width() == menuWidth, tile->height() == menuHeight});
        tiles[i] = tile;
    }
    // A 2 by 2 grid; the right column and the second row end the content.
    tiles[0]->addConstraints(
        {tiles[0]->left() == area->left() + gap, tiles[0]->top() == area->top() + 10});
    // Tying the right edge to the content's end sets the content width. With the numbers above it
    // equals the area's own width, so the grid does not scroll sideways.
    tiles[1]->addConstraints({tiles[1]->left() == tiles[0]->right() + gap,
                              tiles[1]->top() == tiles[0]->top(),
                              tiles[1]->right() == area->right() - gap});
    // The bottom edge sets the content height: for W = 375 that is 10 + 139 + 10 + 139 = 298, and
    // the page scrolls when the area is lower than this. Tile 3 has the same top and height, so it
    // needs no bottom constraint.
    tiles[2]->addConstraints({tiles[2]->left() == tiles[0]->left(),
                              tiles[2]->top() == tiles[0]->bottom() + 10,
                              tiles[2]->bottom() == area->bottom()});
    tiles[3]->addConstraints(
        {tiles[3]->left() == tiles[1]->left(), tiles[3]->top() == tiles[2]->top()});
}

// The refresh picks up a picture or hospital changed on another screen while this page stayed
// loaded.
void LDHomeViewController::viewWillAppear(bool animated) {
    pf::ViewController::viewWillAppear(animated);
    reloadData();
    LDAnalyticsClient::shared()->beginLogPageView(kPageName);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(false);
}

void LDHomeViewController::viewWillDisappear(bool animated) {
    pf::ViewController::viewWillDisappear(animated);
    // Must use the same name as the begin call in viewWillAppear, or the two would not form a
    // pair.
    LDAnalyticsClient::shared()->endLogPageView(kPageName);
}

void LDHomeViewController::setNavigationControllerBackgroundWithImage(const pf::ImagePtr& image) {
    if (auto* nav = navigationController()) nav->navigationBar().setBackgroundImage(image);
}

void LDHomeViewController::reloadData() {
    // The image view and label are created in viewDidLoad; before that the pointers are null, so
    // an early call has to return here.
    if (!isViewLoaded()) return;
    LDAccountModel& account = LDAccountModel::sharedInstance();
    headImage->setImage(account.headImage);
    companyNameLabel->setText(account.hospital.str());
}

void LDHomeViewController::qrCodeTapped() {
    performSegue("navToQRCode");
}

void LDHomeViewController::addContentTapped() {
    // The event's identifier was never settled; it is sent empty, without attributes.
    LDAnalyticsClient::shared()->event("", nullptr);
    // This segue is registered only when LDPracticeScenes::registerScenes is given a dial pad
    // factory.
    performSegue("navToCallView");
}

// Leads to the LDMyHomeViewController scene. The segue name is a literal here and again in
// registerScenes, so both have to change together.
void LDHomeViewController::dynamicTapped() {
    performSegue("navToMyHomeView");
}

void LDHomeViewController::scheduleViewTapped() {
    performSegue("navToScheduleList");
}

void LDHomeViewController::addBtnClick() {
    std::weak_ptr<LDHomeViewController> weak = as<LDHomeViewController>();
    // The entry can outlive this call, as the menu waits for a tap, so it too holds the page
    // weakly.
    pf::PopupMenuItem entry{"新建日程", pf::Image::named("schedule_20"), pf::TextAlignment::Left,
                            [weak] {
                                if (auto self = weak.lock()) self->firstMenuClick();
                            }};
    pf::PopupMenu::setTintColor(LDCommon::topBarBackgroundColor());
    // A copy, so the shift does not move the button. The button's frame is relative to its own
    // superview, while the menu is shown in the page's view; a y of 10, for example, becomes -24,
    // above the top of that view.
    pf::Rect from = phoneIcon->frame();
    from.origin.y -= 34;
    pf::PopupMenu::showMenuInView(*view(), from, {entry});
}

void LDHomeViewController::firstMenuClick() {
    // A new entry: the editor is made without the storyboard and without an entry.
    auto editor = std::make_shared<LDEditorScheduleViewController>();
    if (auto* nav = navigationController()) nav->pushViewController(editor, true);
}
