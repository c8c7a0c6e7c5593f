/*
 * Builds the doctor's page as a header cell with a column of tappable rows under it, where each
 * row is constrained to the bottom of the view before it. The views are created once in
 * viewDidLoad; later appearances only copy values from the shared LDAccountModel into the header.
 * Taps come back to the page through member function pointers and a weak reference, and then
 * either perform a named segue or build a screen and push it. The work and introduction screens
 * receive the page as their delegate before they are pushed.
 */
#include "app/practice/doctor/ld_personal_view_controller.h"

#include "app/core/common/ld_common.h"
#include "app/core/models/ld_account_model.h"
#include "app/core/ui/ld_app_tab_bar_configure.h"
#include "app/practice/report/ld_report_view_controllers.h"
#include "platform/ui/gesture.h"
#include "platform/ui/layout.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

namespace {

const pf::Color kPageGrey = pf::Color::rgb255(239, 239, 239);

}  // namespace

// ---- LDPersonTabViewCell ----

std::shared_ptr<LDPersonTabViewCell> LDPersonTabViewCell::make(pf::TableViewCellStyle style,
                                                               std::string reuseIdentifier) {
    // The constructor has already added the subviews to contentView, which the constraints here
    // rely on, since they tie the views to it and to one another. Vertically the avatar takes 20
    // to 80 of the 100 high cell, and the two labels share that span: name 20 to 50, hospital 50
    // to 80.
    auto cell = std::make_shared<LDPersonTabViewCell>(style, std::move(reuseIdentifier));
    pf::View& content = cell->contentView();
    auto& avatar = cell->headImage;
    avatar->addConstraints({avatar->left() == content.left() + 25,
                            avatar->top() == content.top() + 20, avatar->width() == 60,
                            avatar->height() == 60});
    auto& name = cell->usrLoginLabel;
    name->addConstraints(
        {name->left() == avatar->right() + 5, name->top() == avatar->top(), name->height() == 30});
    auto& hospital = cell->companyNameLabel;
    hospital->addConstraints({hospital->left() == avatar->right() + 5,
                              hospital->top() == name->bottom(), hospital->height() == 30});
    auto& arrow = cell->baseRightImage;
    // The arrow comes from the base class, so constraints it may already carry are dropped first;
    // otherwise they would compete with the position and size set below.
    arrow->removeAllConstraints();
    arrow->setImage(pf::Image::named("zarv_icon_29"));
    arrow->addConstraints({arrow->right() == content.right() - 10,
                           arrow->centerY() == content.centerY(), arrow->width() == 21,
                           arrow->height() == 21});
    return cell;
}

LDPersonTabViewCell::LDPersonTabViewCell(pf::TableViewCellStyle style, std::string reuseIdentifier)
    : LDBaseTableViewCell(style, std::move(reuseIdentifier)) {
    // No table sizes this cell on the page: viewDidLoad reads cellHeight for the header's height
    // constraint, so a new value here moves the rows below as well.
    cellHeight = 100;
    const LDAccountModel& account = LDAccountModel::sharedInstance();
    headImage = std::make_shared<pf::ImageView>(account.headImage);
    // Half of the 60 by 60 size that make() sets, which gives a circle. The picture is cut to that
    // shape because clipping is on, so size and radius have to change together.
    headImage->layer().cornerRadius = 30;
    headImage->setClipsToBounds(true);
    contentView().addSubview(headImage);
    usrLoginLabel = std::make_shared<pf::Label>();
    usrLoginLabel->setText(account.username.str());
    contentView().addSubview(usrLoginLabel);
    companyNameLabel = std::make_shared<pf::Label>();
    companyNameLabel->setText(account.hospital.str());
    contentView().addSubview(companyNameLabel);
}

// The values are tested one by one, so a null hospital does not hold back a new user name.
void LDPersonTabViewCell::reloadData() {
    const LDAccountModel& account = LDAccountModel::sharedInstance();
    if (!account.username.isNull()) usrLoginLabel->setText(account.username.str());
    if (!account.hospital.isNull()) companyNameLabel->setText(account.hospital.str());
    // An account without a picture keeps the one shown.
    if (account.headImage) headImage->setImage(account.headImage);
}

// ---- LDPersonSettingItemView ----

std::shared_ptr<LDPersonSettingItemView> LDPersonSettingItemView::init() {
    // The row fixes its inner layout only; the caller supplies picture, title, tap handler and
    // outer constraints. Icon and title are centred vertically, so the row's height can change
    // without touching them.
    auto row = std::make_shared<LDPersonSettingItemView>();
    row->setBackgroundColor(pf::Color::white());
    row->leftIcon = std::make_shared<pf::ImageView>();
    row->addSubview(row->leftIcon);
    row->leftIcon->addConstraints({row->leftIcon->left() == row->left() + 15,
                                   row->leftIcon->centerY() == row->centerY(),
                                   row->leftIcon->width() == 30, row->leftIcon->height() == 30});
    row->contentLabel = std::make_shared<pf::Label>();
    row->addSubview(row->contentLabel);
    row->contentLabel->addConstraints({row->contentLabel->left() == row->leftIcon->right() + 15,
                                       row->contentLabel->centerY() == row->centerY(),
                                       row->contentLabel->width() == 180});
    row->arrow = ldAddRowArrow(*row);
    return row;
}

// ---- LDPersonalViewController ----

void LDPersonalViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    // The page owns the views that carry the tap recognizers, so a strong reference in the
    // handlers would form a cycle and keep the page alive.
    std::weak_ptr<LDPersonalViewController> weak = as<LDPersonalViewController>();

    // The bar gets an opaque picture; the page starts under the bar, as
    // content does below an opaque bar.
    setEdgesForExtendedLayout(pf::kRectEdgeAll & ~pf::kRectEdgeTop);
    // This view is never added to the page. It exists to be rendered into the bar's picture, and
    // its frame spans y from -20 to 44, 64 in all.
    auto barBackground =
        std::make_shared<pf::View>(pf::Rect(0, -20, pf::Screen::bounds().width(), 64));
    barBackground->setBackgroundColor(LDCommon::topBarBackgroundColor());
    if (auto* nav = navigationController()) {
        nav->navigationBar().setBackgroundImage(LDCommon::convertViewToImage(*barBackground));
    }

    pf::View& root = *view();
    root.setBackgroundColor(kPageGrey);

    personCell = LDPersonTabViewCell::make(pf::TableViewCellStyle::Default, "personIdentifier");
    personCell->setBackgroundColor(pf::Color::white());
    personCell->addGestureRecognizer(pf::tapCalling(weak, &LDPersonalViewController::personTapped));
    root.addSubview(personCell);
    personCell->addConstraints(
        {personCell->left() == root.left(), personCell->right() == root.right(),
         personCell->top() == root.top() + 15, personCell->height() == personCell->cellHeight});

    // Besides look and action, an entry holds the address of the member that will own the row, so
    // one loop can both build the rows and fill the fields.
    struct Row {
        const char* icon;
        const char* title;
        double gapAbove;
        void (LDPersonalViewController::*action)();
        std::shared_ptr<LDPersonSettingItemView>* field;
    };
    // The order is the order on screen, and gapAbove separates groups. With the header at 15 to
    // 115, the rows land at 135 to 185, 185 to 235 and 255 to 305; the gap of 0 makes the first
    // two touch.
    const Row rows[] = {
        {"zarv_icon_21", "工作信息", 20, &LDPersonalViewController::workMessageClick,
         &workMessageRow},
        {"zarv_icon_25", "个人介绍", 0, &LDPersonalViewController::personIntroductionClick,
         &introductionRow},
        {"zarv_icon_36", "设置", 20, &LDPersonalViewController::settingClick, &settingRow},
    };
    pf::View* above = personCell.get();
    for (const Row& r : rows) {
        auto item = LDPersonSettingItemView::init();
        item->leftIcon->setImage(pf::Image::named(r.icon));
        item->contentLabel->setText(r.title);
        item->addGestureRecognizer(pf::tapCalling(weak, r.action));
        root.addSubview(item);
        item->addConstraints({item->left() == root.left(), item->right() == root.right(),
                              item->top() == above->bottom() + r.gapAbove, item->height() == 50});
        // The raw pointer stays valid for the next pass because the row is also stored in its
        // member field.
        above = item.get();
        *r.field = item;
    }

    // Must follow the loop, which fills workMessageRow. The line lies inside that row at 48 to 49
    // of its 50, dividing it from the introduction row that touches it.
    auto separator = std::make_shared<pf::View>();
    separator->setBackgroundColor(kPageGrey);
    workMessageRow->addSubview(separator);
    separator->addConstraints({separator->left() == workMessageRow->left() + 15,
                               separator->right() == workMessageRow->right(),
                               separator->height() == 1,
                               separator->bottom() == workMessageRow->bottom() - 1});
}

// Relies on viewDidLoad having created personCell. The tab bar is asked for on each appearance, so
// it returns whatever state another screen left it in.
void LDPersonalViewController::viewWillAppear(bool animated) {
    pf::ViewController::viewWillAppear(animated);
    personCell->reloadData();
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(false);
}

// kPersonSettingSegue and kPersonalSettingSegue differ by two letters but are separate segues:
// this one belongs to the header, the other to the settings row.
void LDPersonalViewController::personTapped() {
    performSegue(kPersonSettingSegue);
}

void LDPersonalViewController::workMessageClick() {
    auto screen = std::make_shared<LDWorkMessageViewController>();
    screen->delegate = as<LDWorkMessageDelegate>();
    screen->isUpdata = true;
    if (auto* nav = navigationController()) nav->pushViewController(screen, true);
}

void LDPersonalViewController::personIntroductionClick() {
    auto screen = std::make_shared<LDIntroductionViewController>();
    screen->delegate = as<LDIntroductionViewDelete>();
    if (auto* nav = navigationController()) nav->pushViewController(screen, true);
}

void LDPersonalViewController::settingClick() {
    performSegue(kPersonalSettingSegue);
}

void LDPersonalViewController::settingBarClick() {
    settingClick();
}

// Called by the bar button that the storyboard scene attaches to this page, not by one of the
// rows. It needs no segue, as the screen is built and pushed directly.
void LDPersonalViewController::feportFormClick() {
    auto screen = std::make_shared<LDReportFormViewController>();
    if (auto* nav = navigationController()) nav->pushViewController(screen, true);
}

// The header takes its values from the shared account in viewWillAppear, so the model passed here
// goes unused.
void LDPersonalViewController::findEditorWithData(LDWorkMessageModel&) {}
