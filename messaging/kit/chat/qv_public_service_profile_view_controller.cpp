/*
 * Shows the details of one public-service account as a table: a header with portrait, name and
 * number, a section of information rows and a section of buttons. The rows are built once from the
 * stored profile and kept, so the table callbacks for counts, cells and heights all read the same
 * objects, and each row works out its own height when its text is set. Taps on rows and buttons
 * come back to the screen through weak references and open pages, follow or unfollow, enter the
 * chat or switch notifications. Replies to requests are moved to the main queue before they touch
 * views. A successful follow change alters the profile first and then rebuilds header and rows
 * from it, because the kept rows do not track the profile by themselves.
 */
#include "messaging/kit/chat/qv_public_service_profile_view_controller.h"

#include <algorithm>
#include <cmath>

#include "messaging/kit/chat/qv_public_service_chat_view_controller.h"
#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/entry/qvim.h"
#include "platform/foundation/application.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/media/text.h"
#include "platform/media/text_styles.h"
#include "platform/ui/gesture.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/remote_image_view.h"
#include "platform/ui/window.h"

namespace {

const pf::Color kFollowColor = pf::Color::rgb255(83, 213, 105);
const pf::Color kUnfollowColor = pf::Color::rgb255(228, 54, 62);

// Rounds both sides up to whole points, since a frame even a fraction too small could cut or wrap
// the text: 17.2 by 40.1 becomes 18 by 41. Height is capped at 2000, and an empty text takes no
// room at all.
pf::Size measured(const std::string& text, const pf::Font& font, double width) {
    if (text.empty()) return {0, 0};
    pf::Size s = pf::measureText(text, font, {width, 2000});
    return {std::ceil(s.width), std::ceil(s.height)};
}

using ScreenPtr = std::shared_ptr<QVPublicServiceProfileViewController>;

}  // namespace

// ---- rows

QVPublicServiceProfileCell::QVPublicServiceProfileCell(Kind k)
    : pf::TableViewCell(pf::TableViewCellStyle::Subtitle, "hello"), kind(k) {
    setSelectionStyle(pf::TableViewCellSelectionStyle::None);
    // The width has to be set here because setTitle and setActionTitle lay the row out at the
    // frame's current width. The height stays 0 until one of them has run.
    setFrame({0, 0, pf::Screen::bounds().width(), 0});
    if (kind != Kind::Action) {
        title = std::make_shared<pf::Label>();
        title->setFont(pf::Font::system(18));
        title->setNumberOfLines(0);
        contentView().addSubview(title);
    }
    if (kind == Kind::Plain || kind == Kind::Owner || kind == Kind::Tel) {
        content = std::make_shared<pf::Label>();
        content->setFont(pf::Font::system(14));
        content->setTextColor(pf::Color::gray());
        content->setNumberOfLines(0);
        content->setLineBreakMode(pf::LineBreakMode::CharWrap);
        if (kind == Kind::Tel) content->setTextAlignment(pf::TextAlignment::Right);
        contentView().addSubview(content);
    }
    // The arrow depends on the kind alone, so an owner row shows it even when it has no address to
    // open.
    if (kind == Kind::Owner || kind == Kind::Url)
        setAccessoryType(pf::TableViewCellAccessory::DisclosureIndicator);
    if (kind == Kind::Plain || kind == Kind::Owner || kind == Kind::Tel || kind == Kind::RcvdMsg) {
        // These rows draw their own separators, a white one just above and a
        // grey one just below.
        setBackgroundColor(pf::Color::clear());
        topLine = std::make_shared<pf::View>();
        topLine->setBackgroundColor(pf::Color::white());
        bottomLine = std::make_shared<pf::View>();
        bottomLine->setBackgroundColor(pf::Color::rgb255(226, 226, 226));
        addSubview(topLine);
        addSubview(bottomLine);
    }
    if (kind == Kind::RcvdMsg) {
        switcher = std::make_shared<pf::Switch>();
        contentView().addSubview(switcher);
    }
    if (kind == Kind::Action) {
        setBackgroundColor(pf::Color::clear());
        button = std::make_shared<pf::Button>(pf::ButtonType::System);
        button->layer().cornerRadius = 5;
        button->setBackgroundColor(pf::Color::red());
        button->setTitleColor(pf::Color::white());
        button->titleLabel().setFont(pf::Font::system(18));
        // Acts as soon as the finger touches it.
        button->addTarget(pf::kTouchDown, [this](pf::Control&) {
            if (onClickEvent) onClickEvent();
        });
        contentView().addSubview(button);
    }
}

// Parts that this kind of row lacks are skipped, so a history or notification row ignores the
// second text. The layout runs last because it measures the texts just set.
void QVPublicServiceProfileCell::setTitle(const std::string& t, const std::string& c) {
    if (title) title->setText(t);
    if (content) content->setText(c);
    updateFrame(frame().width());
}

// Only for Action rows: the other kinds have no button, and it is used here without a check.
void QVPublicServiceProfileCell::setActionTitle(const std::string& t, pf::Color background) {
    button->setTitle(t);
    button->setTitle(t, pf::kStateSelected);
    button->setBackgroundColor(background);
    updateFrame(frame().width());
}

// Lays the row out for width w and derives its height from the measured texts, with 10 points
// above and 8 below, which is the 18 added in each branch. The row keeps its position. The table
// later asks for this height, so a text changed without passing through here would keep the old
// one.
void QVPublicServiceProfileCell::updateFrame(double w) {
    double height = 0;
    if (kind == Kind::Action) {
        button->setFrame({8, 10, w - 16, 40});
        // The button's 10 above and 40 of height, plus 8 below.
        height = 58;
    } else {
        pf::Size t = measured(title->text(), title->font(), 115);
        title->setFrame({16, 10, t.width, t.height});
        height = t.height + 18;
        if (content) {
            // The owner's and the telephone's texts are measured in the
            // subheadline style although their labels show system 14.
            const pf::Font measuring = kind == Kind::Plain
                                           ? content->font()
                                           : pf::preferredFont(pf::FontTextStyle::Subheadline);
            // Text that starts at 123 and is at most w - 151 wide ends 28 points before the right
            // edge. The max below keeps the width from going negative in a very narrow row.
            double width = kind == Kind::Tel ? w - 131 : w - 151;
            pf::Size c = measured(content->text(), measuring, std::max(0.0, width));
            if (kind == Kind::Tel) {
                // A number that fits is pushed to the right with a margin of 28: at w = 320 a text
                // 100 wide passes the test with 223 and starts at 192, ending at 292. Otherwise it
                // starts at the fixed position 100.
                content->setFrame(123 + c.width < w
                                      ? pf::Rect{w - c.width - 28, 10, c.width, c.height}
                                      : pf::Rect{100, 8, c.width, c.height});
            } else {
                // Beside a taller title the text is centred on it and
                // lowered by half of what the title's x-height exceeds its own.
                double y = 10;
                if (t.height > c.height) {
                    double titleX = pf::fontMetrics(title->font()).xHeight;
                    double contentX = pf::fontMetrics(content->font()).xHeight;
                    // With a title 44 high and a text 18 high, the first part adds 13 to the 10
                    // above.
                    y += (t.height - c.height) / 2 + (titleX - contentX) / 2;
                }
                content->setFrame({123, y, c.width, c.height});
                // An owner's size was measured in another font, so the label is fitted again to
                // the one it shows. The row height below still uses the measured size.
                content->sizeToFit();
            }
            height = std::max(t.height, c.height) + 18;
        }
        if (switcher) {
            pf::Size s = switcher->sizeThatFits({});
            // Title and switch are centred on the taller of the two, replacing the title frame set
            // above. With a title 22 high and a switch 31 high, the title moves to y = 14.5, the
            // switch stays at 10 and the row becomes 49 high.
            double e = std::max(t.height, s.height);
            title->setFrame({16, (e - t.height) / 2 + 10, t.width, t.height});
            switcher->setFrame({w - 18 - s.width, (e - s.height) / 2 + 10, s.width, s.height});
            height = e + 18;
        }
    }
    setFrame({frame().x(), frame().y(), w, height});
    // Both lines lie outside the row's own bounds, at -1 and at its full height, so a row that
    // clipped its subviews would lose them.
    if (topLine) topLine->setFrame({5, -1, w - 10, 1});
    if (bottomLine) bottomLine->setFrame({5, height, w - 10, 1});
}

// ---- screen

void QVPublicServiceProfileViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    pf::ViewPtr root = view();
    tableView = std::make_shared<pf::TableView>(root->bounds(), pf::TableViewStyle::Plain);
    tableView->setAutoresizingMask(pf::kAutoresizingFlexibleWidth |
                                   pf::kAutoresizingFlexibleHeight);
    tableView->setDataSource(as<pf::TableViewDataSource>());
    tableView->setDelegate(as<pf::TableViewDelegate>());
    tableView->setSeparatorStyle(pf::TableViewSeparatorStyle::None);
    root->addSubview(tableView);
    // The profile may be set before or after the view loads. Whichever comes second makes the
    // header: this line, or setServiceProfile once the table exists.
    if (profile_) makeHeader();
}

void QVPublicServiceProfileViewController::viewWillAppear(bool animated) {
    pf::ViewController::viewWillAppear(animated);
    tableView->reloadData();
    tableView->setBackgroundColor(pf::Color::rgb255(248, 248, 248));
    tableView->setTableFooterView(std::make_shared<pf::View>());
}

// Stores the profile, redraws the header if the table exists and sets the title. Rows already
// built are left as they are; rebuild is what replaces them.
void QVPublicServiceProfileViewController::setServiceProfile(
    std::shared_ptr<QVPublicServiceProfile> profile) {
    profile_ = std::move(profile);
    if (tableView) makeHeader();
    navigationItem().setTitle(profile_ ? profile_->name : std::nullopt);
}

// Needs both the table and a profile, which it reads without a check. It makes a new header on
// each call and hands it to the table in place of the former one.
void QVPublicServiceProfileViewController::makeHeader() {
    const double width = view()->bounds().width();
    const double tableWidth = tableView->frame().width();
    // The height is the portrait's 60 with 16 above and below.
    header = std::make_shared<pf::View>(pf::Rect{0, 0, width, 92});
    header->setBackgroundColor(pf::Color::white());
    auto portrait = std::make_shared<pf::RemoteImageView>(pf::Rect{16, 16, 60, 60});
    portrait->setPlaceholderImage(QVKitUtility::imageNamed("default_portrait"));
    portrait->setImageURL(profile_->portraitUrl);
    portrait->setClipsToBounds(true);
    // Half of the portrait's 60 points, which makes it a circle; other styles keep square corners.
    if (portraitStyle == 0 || portraitStyle == 1) portrait->layer().cornerRadius = 30;
    auto name = std::make_shared<pf::Label>();
    name->setFont(pf::Font::system(18));
    name->setText(profile_->name.value_or(""));
    // The two lines are as high as the headline and subheadline styles'
    // lines, whatever the labels' own fonts.
    double nameLine = pf::fontMetrics(pf::preferredFont(pf::FontTextStyle::Headline)).lineHeight();
    // The name ends at 46, the middle of the header, and the number starts at 51, so a gap of 5
    // stays between them whatever the line heights. Both start 8 points right of the portrait,
    // which ends at 76.
    name->setFrame({84, 46 - nameLine, tableWidth - 76, nameLine});
    auto number = std::make_shared<pf::Label>();
    number->setFont(pf::Font::system(14));
    number->setTextColor(pf::Color::gray());
    // The kit text holds one "%@" for the account number.
    std::string numberText = QVKitLocalizedString("PublicNum");
    std::string id = profile_->publicServiceId.value_or("");
    // Only the first marker is replaced: "No. %@" with the id "abc" gives "No. abc". A text
    // without the marker gets the id at its end.
    if (auto at = numberText.find("%@"); at != std::string::npos)
        numberText.replace(at, 2, id);
    else
        numberText += id;
    number->setText(numberText);
    double numberLine =
        pf::fontMetrics(pf::preferredFont(pf::FontTextStyle::Subheadline)).lineHeight();
    number->setFrame({84, 51, tableWidth - 76, numberLine});
    header->addSubview(name);
    header->addSubview(number);
    header->addSubview(portrait);
    tableView->setTableHeaderView(header);
}

// Builds the rows on first use and returns the kept ones afterwards, so a row's switch state and
// tap handlers survive table reloads. Without a profile nothing is built or remembered, and a
// later call can still build them.
const std::vector<std::vector<std::shared_ptr<QVPublicServiceProfileCell>>>&
QVPublicServiceProfileViewController::cellCollections() {
    if (!cells_.empty() || !profile_) return cells_;
    using Kind = QVPublicServiceProfileCell::Kind;
    // The screen owns the rows and the rows own their handlers, so a strong reference to the
    // screen in a handler would close a circle and neither would be freed. Each handler asks for
    // the screen when it runs and does nothing if it is gone.
    std::weak_ptr<pf::ViewController> weak = weak_from_this();
    auto screen = [weak] {
        return std::static_pointer_cast<QVPublicServiceProfileViewController>(weak.lock());
    };
    const auto& p = *profile_;
    std::vector<std::shared_ptr<QVPublicServiceProfileCell>> info, actions;
    auto linkRow = [&](Kind kind, const std::string& titleKey, const std::string& text,
                       const std::optional<std::string>& url) {
        auto row = std::make_shared<QVPublicServiceProfileCell>(kind);
        row->setTitle(QVKitLocalizedString(titleKey), text);
        row->urlString = url.value_or("");
        // A row without an address still shows but does not react to taps. The handler holds its
        // own copy of the address, since holding the row would keep the row alive through its own
        // recognizer.
        if (!row->urlString.empty()) {
            std::string address = row->urlString;
            row->addGestureRecognizer(std::make_shared<pf::TapGestureRecognizer>(
                [screen, address](pf::GestureRecognizer&) {
                    if (auto s = screen()) s->gotoUrl(address);
                }));
        }
        info.push_back(row);
    };
    if (p.introduction) {
        auto row = std::make_shared<QVPublicServiceProfileCell>(Kind::Plain);
        row->setTitle(QVKitLocalizedString("Introduced"), *p.introduction);
        info.push_back(row);
    }
    if (p.owner) linkRow(Kind::Owner, "AccountType", *p.owner, p.ownerUrl);
    if (p.publicServiceTel) {
        auto row = std::make_shared<QVPublicServiceProfileCell>(Kind::Tel);
        row->setTitle(QVKitLocalizedString("ServicePhone"), *p.publicServiceTel);
        // An empty number still gets its row, but no tap handler.
        if (!p.publicServiceTel->empty()) {
            std::string number = *p.publicServiceTel;
            row->addGestureRecognizer(
                std::make_shared<pf::TapGestureRecognizer>([number](pf::GestureRecognizer&) {
                    pf::Application::shared().openURL("telprompt://" + number);
                }));
        }
        info.push_back(row);
    }
    if (p.scope && p.introduction) {
        auto row = std::make_shared<QVPublicServiceProfileCell>(Kind::Plain);
        row->setTitle(QVKitLocalizedString("BusinessScope"), *p.scope);
        info.push_back(row);
    }
    if (p.isFollowed()) {
        // Kept in a member as well as in the section, so that the status reply and switchAction
        // can find the row later.
        rcvdMsgCell = std::make_shared<QVPublicServiceProfileCell>(Kind::RcvdMsg);
        rcvdMsgCell->setTitle(QVKitLocalizedString("NewMessageNotification"), "");
        rcvdMsgCell->switcher->addTarget(pf::kValueChanged, [screen](pf::Control& c) {
            if (auto s = screen()) s->switchAction(static_cast<pf::Switch&>(c));
        });
        info.push_back(rcvdMsgCell);
        if (auto client = QVIM::sharedQVIM().imClient()) {
            client->getConversationNotificationStatus(
                p.publicServiceType, p.publicServiceId.value_or(""),
                [weak](int32_t status) {
                    // The reply goes to whichever notification row the screen has when it arrives,
                    // which after a rebuild is the new one or none. Only status 1 turns the switch
                    // on; with no error handler passed, a failed query leaves it as it was.
                    pf::mainQueue().async([weak, status] {
                        auto s = std::static_pointer_cast<QVPublicServiceProfileViewController>(
                            weak.lock());
                        if (s && s->rcvdMsgCell) s->rcvdMsgCell->switcher->setOn(status == 1);
                    });
                },
                nullptr);
        }
    }
    if (p.histroyMsgUrl) linkRow(Kind::Url, "ViewHistory", "", p.histroyMsgUrl);

    actionCell = std::make_shared<QVPublicServiceProfileCell>(Kind::Action);
    actionCell->setActionTitle(
        QVKitLocalizedString(p.isFollowed() || p.isGlobal() ? "EnterOfficialAccount" : "Attention"),
        kFollowColor);
    // The follow state is read when the button is touched, by the same test that chose its title:
    // a followed or global account opens its chat, while others are subscribed to first.
    actionCell->onClickEvent = [screen] {
        auto s = screen();
        if (!s) return;
        if (s->profile_->isFollowed() || s->profile_->isGlobal())
            s->enterPublicServiceConversation();
        else
            s->subscribePublicService();
    };
    actions.push_back(actionCell);
    // A global account cannot be unfollowed here. A followed account that is not global has two
    // buttons; in the other cases there is one.
    if (p.isFollowed() && !p.isGlobal()) {
        auto unfollow = std::make_shared<QVPublicServiceProfileCell>(Kind::Action);
        unfollow->setActionTitle(QVKitLocalizedString("Unfollow"), kUnfollowColor);
        unfollow->onClickEvent = [screen] {
            if (auto s = screen()) s->unsubscribePublicService();
        };
        actions.push_back(unfollow);
    }
    // Both sections are stored even if the first has no rows, so the list is never empty once
    // built and the test at the top can rely on that.
    cells_ = {info, actions};
    return cells_;
}

// Used after the follow state has changed, and the order matters: the old rows must be dropped
// before cellCollections, which would otherwise return them again. The notification row is
// released separately because an account no longer followed does not get a new one. The table
// reloads last, when the new rows are ready.
void QVPublicServiceProfileViewController::rebuild() {
    setServiceProfile(profile_);
    cells_.clear();
    rcvdMsgCell.reset();
    cellCollections();
    tableView->reloadData();
}

// Nothing is pushed when there is no client to make the page or when this screen is not in a
// navigation controller.
void QVPublicServiceProfileViewController::gotoUrl(const std::string& url) {
    // Opened as every link is: a page in the page screen, a number or a mail
    // address by the system.
    pf::Application::shared().openURL(url, [this](const std::string& address) {
        auto client = QVIM::sharedQVIM().imClient();
        auto page = client ? client->getPublicServiceWebViewController(address) : nullptr;
        if (page && navigationController()) navigationController()->pushViewController(page, true);
    });
}

void QVPublicServiceProfileViewController::subscribePublicService() {
    changeFollow(true);
}

void QVPublicServiceProfileViewController::unsubscribePublicService() {
    changeFollow(false);
}

// Follows or unfollows at the server; only its success changes the screen.
void QVPublicServiceProfileViewController::changeFollow(bool follow) {
    auto client = QVIM::sharedQVIM().imClient();
    // Returning before the progress display appears matters, since only a reply takes it down
    // again.
    if (!client || !profile_) return;
    pf::ProgressHUD::show(QVKitLocalizedString("Wait"));
    std::weak_ptr<pf::ViewController> weak = weak_from_this();
    auto finish = [weak, follow](bool ok) {
        pf::mainQueue().async([weak, ok, follow] {
            // Dismissed before anything else is checked, so the display also goes away after a
            // failure or when the screen has been left.
            pf::ProgressHUD::dismiss();
            auto s = std::static_pointer_cast<QVPublicServiceProfileViewController>(weak.lock());
            // If the profile already has the wanted state, as with the second of two equal
            // requests, there is nothing left to redraw.
            if (!s || !ok || s->profile_->isFollowed() == follow) return;
            // Changes the shared profile object itself, so whoever else holds it sees the new
            // state too. It must come before rebuild, which picks buttons and rows by it.
            s->profile_->followed = follow;
            // Unfollowed from the account's own chat: that chat has no
            // account any more, so back to the start.
            auto* nav = s->navigationController();
            if (!follow && nav && nav->viewControllers().size() > 1) {
                const auto& stack = nav->viewControllers();
                auto at = std::find(stack.begin(), stack.end(), s);
                // Looks at the screen directly below this one. With list, chat, profile on the
                // stack it finds the chat and returns to the list; with list, profile it falls
                // through to rebuild. The test against the first position keeps at - 1 inside the
                // stack.
                if (at != stack.end() && at != stack.begin() &&
                    std::dynamic_pointer_cast<QVConversationViewController>(*(at - 1))) {
                    nav->popToRootViewController(true);
                    return;
                }
            }
            s->rebuild();
        });
    };
    auto type = profile_->publicServiceType;
    auto id = profile_->publicServiceId.value_or("");
    // Success and failure end in the same function, so the progress display is taken down either
    // way. The error code is not used.
    auto success = [finish] { finish(true); };
    auto error = [finish](int32_t) { finish(false); };
    if (follow)
        client->subscribePublicService(type, id, success, error);
    else
        client->unsubscribePublicService(type, id, success, error);
}

// When fromConversation is set it goes back one screen instead of putting a new chat on top of the
// stack; otherwise it pushes a chat made from the account's type and id.
void QVPublicServiceProfileViewController::enterPublicServiceConversation() {
    if (fromConversation) {
        if (auto* nav = navigationController()) nav->popViewController(true);
        return;
    }
    auto* nav = navigationController();
    if (!nav || !profile_) return;
    nav->pushViewController(
        std::make_shared<QVPublicServiceChatViewController>(profile_->publicServiceType,
                                                            profile_->publicServiceId.value_or("")),
        true);
}

// The switch has already moved when this runs, so the server is told afterwards and the switch is
// then set by the reply. Turning it on sends false, the inverse of its position; success sets it
// on, an error puts it back to off.
void QVPublicServiceProfileViewController::switchAction(pf::Switch& sender) {
    auto client = QVIM::sharedQVIM().imClient();
    if (!client || !profile_) return;
    const bool wanted = sender.isOn();
    // The reply belongs to the row that was touched. Held weakly, a row dropped by a rebuild in
    // the meantime is simply not updated.
    std::weak_ptr<QVPublicServiceProfileCell> row = rcvdMsgCell;
    auto apply = [row](bool on) {
        pf::mainQueue().async([row, on] {
            if (auto r = row.lock()) r->switcher->setOn(on);
        });
    };
    client->setConversationNotificationStatus(
        profile_->publicServiceType, profile_->publicServiceId.value_or(""), !wanted,
        [apply, wanted](int32_t) { apply(wanted); },
        // A refused change is not shown as made.
        [apply, wanted](int32_t) {
            pf::logLine("set error");
            apply(!wanted);
        });
}

// Two sections once a profile is set, none before that.
int QVPublicServiceProfileViewController::numberOfSectionsInTableView(pf::TableView&) {
    return static_cast<int>(cellCollections().size());
}

int QVPublicServiceProfileViewController::tableViewNumberOfRows(pf::TableView&, int section) {
    const auto& cells = cellCollections();
    if (section < 0 || static_cast<size_t>(section) >= cells.size()) return 0;
    return static_cast<int>(cells[static_cast<size_t>(section)].size());
}

// Hands out the kept row itself rather than a reused one, so handlers and switch state stay with
// it. An index outside the built sections throws, as it does in the height callback.
pf::TableViewCellPtr QVPublicServiceProfileViewController::tableViewCellForRow(pf::TableView&,
                                                                               pf::IndexPath p) {
    return cellCollections().at(static_cast<size_t>(p.section)).at(static_cast<size_t>(p.row));
}

std::optional<double> QVPublicServiceProfileViewController::tableViewHeightForRow(pf::TableView&,
                                                                                  pf::IndexPath p) {
    const auto& cell =
        cellCollections().at(static_cast<size_t>(p.section)).at(static_cast<size_t>(p.row));
    // Uses the height the row computed for itself, but at least 44: a title 22 high gives 40 and
    // is raised to 44, while a button row keeps its 58.
    return std::max(44.0, cell->frame().height());
}

std::optional<double> QVPublicServiceProfileViewController::tableViewHeightForHeader(pf::TableView&,
                                                                                     int) {
    return 20;
}
