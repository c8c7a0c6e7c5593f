/*
 * Drives the running application through its screens the way a user would and stops at the first
 * thing that does not happen. A first screen with the sign-in form leads to the full tour; a main
 * tab bar leads to the short walk of a later launch. Steps act on the interface, then waitFor
 * polls a condition on the main queue through onMain, and show writes a numbered picture with a
 * dump of the view tree. A check that fails throws StepFailed, which run turns into the result 1.
 * The steps depend on their order, since many begin on the screen that the step before left open.
 */
#include "app/demo/demo_walk.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/comm/ld_call_status_view_controller.h"
#include "app/comm/ld_conversation_view_controller.h"
#include "app/comm/ld_dialpad_view_controller.h"
#include "app/core/login/ld_login_view_controller.h"
#include "app/core/models/ld_account_model.h"
#include "app/core/pets/ld_pet_detail_view_controller.h"
#include "app/core/pets/ld_pet_view_controller.h"
#include "app/core/pets/ld_treatment_record.h"
#include "app/core/server/ld_client_server.h"
#include "app/core/shell/ld_tab_bar_controller.h"
#include "app/core/shortcuts/ld_shortcut_items.h"
#include "app/core/web/ld_web_view_view_controller.h"
#include "app/demo/pet_photos.h"
#include "app/practice/doctor/ld_personal_view_controller.h"
#include "app/practice/home/ld_home_view_controller.h"
#include "app/practice/info/ld_journal_view_controller.h"
#include "app/practice/profile/ld_introduction_view_controller.h"
#include "app/practice/profile/ld_person_setting_view_controller.h"
#include "app/practice/publish/ld_publich_view_controller.h"
#include "app/practice/qrcode/ld_qr_code_view_controller.h"
#include "app/practice/report/ld_report_view_controllers.h"
#include "app/practice/schedule/ld_editor_schedule_view_controller.h"
#include "app/practice/schedule/ld_schedule_list_view_controller.h"
#include "app/practice/settings/ld_personal_setting_view_controller.h"
#include "app/practice/work/ld_work_message_view_controller.h"
#include "messaging/kit/entry/qvim.h"
#include "messaging/kit/media/qv_album_list_view_controller.h"
#include "messaging/kit/media/qv_image_picker_view_controller.h"
#include "platform/device/location.h"
#include "platform/device/photo_library.h"
#include "platform/device/shortcuts.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/media/audio.h"
#include "platform/ui/act.h"
#include "platform/ui/animation.h"
#include "platform/ui/dump.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/render.h"
#include "platform/ui/widgets/popup_menu.h"
#include "platform/ui/window.h"
#include "platform/web/web_view.h"

namespace {

// The demo practice of the sandbox's application server.
constexpr const char* kMobile = "13800138000";
constexpr const char* kPassword = "pemo2024";
// The server has to refuse this one: the walk waits for the error state it brings before it types
// the right password.
constexpr const char* kWrongPassword = "wrong-password";

// Thrown when a step cannot go on. Being a runtime_error, it is caught in run as a std::exception
// together with the library's own exceptions, and its text becomes the end of the failure line.
class StepFailed : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Runs f on the main thread and carries its result or exception back.
template <class F>
auto onMain(F f) -> decltype(f()) {
    using R = decltype(f());
    // An exception must not leave the block that the main queue runs, so it is caught there, kept
    // here and thrown again on the calling thread. This is what lets a condition throw StepFailed
    // itself, as the one in waitForSentKind does.
    std::exception_ptr error;
    if constexpr (std::is_void_v<R>) {
        pf::DispatchQueue::main().sync([&] {
            try {
                f();
            } catch (...) {
                error = std::current_exception();
            }
        });
        if (error) std::rethrow_exception(error);
    } else {
        // The optional spares R a default constructor: the block fills it with emplace. sync
        // returns after the block has run, so without an error r holds a value and can be moved
        // from. An optional cannot hold a reference, so f has to return a value or a pointer.
        std::optional<R> r;
        pf::DispatchQueue::main().sync([&] {
            try {
                r.emplace(f());
            } catch (...) {
                error = std::current_exception();
            }
        });
        if (error) std::rethrow_exception(error);
        return std::move(*r);
    }
}

// One walk over the program, made for a single call of run. It has to run on a thread other than
// the main one: its waits sleep between looks, and the interface can only move on while the main
// queue is free.
class Walk {
  public:
    explicit Walk(std::string outDir) : outDir_(std::move(outDir)) {}

    // Prepares the folder and the log sink, runs the walk and returns 0, or 1 after a failure. The
    // exceptions of the steps are caught here and nowhere else on the walk's thread, so the first
    // failure ends the whole walk.
    int run() {
        std::error_code ec;
        // With an error code these calls do not throw. If the folder cannot be made, the listing
        // below is empty, the numbering starts at 1 and the first picture that cannot be written
        // fails its step.
        std::filesystem::create_directories(outDir_, ec);
        // Keep the console, and remember what the application logged.
        pf::setLogSink([this](const std::string& line) {
            {
                // Lines may be logged on other threads while the walk searches the list, hence the
                // lock. It covers the append alone and is released before the line is printed, so
                // slow console output does not hold up a search.
                std::lock_guard g(mu_);
                logged_.push_back(line);
            }
            std::fprintf(stderr, "%s\n", line.c_str());
        });
        // A second launch in the same folder numbers its pictures on.
        for (const auto& entry : std::filesystem::directory_iterator(outDir_, ec)) {
            // Counts the pictures by the way show names them, a leading digit and the extension
            // .png. With 01, 02 and 03 in the folder step_ becomes 3 and the next picture is 04;
            // the .txt dumps beside them are not counted.
            if (entry.path().extension() == ".png" &&
                std::isdigit(static_cast<unsigned char>(entry.path().filename().string()[0])))
                ++step_;
        }
        // Kept so that the closing line counts this launch alone. If 40 pictures were found and a
        // second launch adds its two, step_ ends at 42 and the line says 2.
        const int first = step_;
        int result = 0;
        try {
            walk();
            std::printf("demo: all %d steps seen; pictures in %s\n", step_ - first,
                        outDir_.c_str());
        } catch (const std::exception& e) {
            std::printf("demo: FAILED at step %d: %s\n", step_ + 1, e.what());
            result = 1;
        }
        std::fflush(stdout);
        // The sink captured this object, which is gone soon after run returns. It has to be taken
        // off first, or a line logged later would be appended to a destroyed list.
        pf::setLogSink(nullptr);
        return result;
    }

  private:
    // The order of the parts matters. The chat leaves a pet's details open for the record steps,
    // and the tour ends with the account still signed in, which is what sends the next launch in
    // the same surroundings to secondLaunch.
    void walk() {
        // The sandbox's surroundings put the device at the practice.
        waitFor("the device's position from the sandbox",
                [] { return pf::LocationServices::currentLocation().has_value(); });

        waitFor("the first screen", [] { return login() != nullptr || tabs() != nullptr; });
        // login and tabs give null until their screen has appeared, so after the wait above one of
        // the two is really on the screen and this choice is not made too early.
        if (onMain([] { return tabs() != nullptr; })) {
            secondLaunch();
            return;
        }

        // 1. The first screen without a stored account.
        show("sign-in", "the sign-in screen: phone number, password and 登陆");

        // 2. A wrong password: the progress indicator's error state, fields kept.
        auto phone = onMain([] { return login()->phoneNumberTextField; });
        auto pwd = onMain([] { return login()->pwdTextField; });
        pf::act::type(*phone, kMobile);
        pf::act::type(*pwd, kWrongPassword);
        tapSignIn();
        waitFor("the error state", [] {
            return pf::ProgressHUD::isVisible() &&
                   pf::ProgressHUD::state() == pf::ProgressHUDState::Error;
        });
        expect("the typed texts to stay",
               [&] { return phone->text() == kMobile && pwd->text() == kWrongPassword; });
        show("wrong-password", "the error box over the sign-in screen, the typed texts kept");

        // 3. The right password: the main tab bar replaces the sign-in screen.
        waitFor("the error state to close", [] { return !pf::ProgressHUD::isVisible(); });
        // The refused sign-in kept its texts, as checked above, so the password field still holds
        // the wrong password and is emptied before the right one is typed. The phone number is
        // used again as it stands.
        pf::act::clearText(*pwd);
        pf::act::type(*pwd, kPassword);
        tapSignIn();
        waitFor("the main tab bar", [] { return tabs() != nullptr; });
        // The kit really connected the doctor to the messaging cloud.
        waitFor("the doctor connected to the messaging cloud (status 0)", [] {
            // A connection alone would not tell who is connected, so the user's id is compared
            // with the id of the signed-in account too. While the client has no current user the
            // condition is false and the wait goes on.
            auto client = QVIM::sharedQVIM().imClient();
            auto user = client->currentUserInfo();
            return client->getConnectionStatus() == 0 && user &&
                   user->userId == std::to_string(LDAccountModel::sharedInstance().userId);
        });
        // The wait above ended with a user present and its id equal to the account's, so both are
        // read here without another check.
        std::printf("messaging: connected as %s\n",
                    QVIM::sharedQVIM().imClient()->currentUserInfo()->userId->c_str());
        // This sign-in is recognised by its log line. The sink has kept the lines since run began,
        // so the wait also succeeds when the line was logged before the wait started.
        waitFor("the communications-cloud sign-in (登录成功)",
                [this] { return loggedLine("登录成功"); });
        show("main-tab-bar", "the main tab bar on the home page, signed in to both services");

        // 4. Each of the four tabs.
        static const char* kTabNames[] = {"home", "pets", "news", "me"};
        for (size_t i = 0; i < 4; ++i) {
            waitForIdle();
            // A raw pointer to the window's root, which the walk does not own. It is fetched anew
            // for each tab and used at once rather than kept across steps.
            auto* bar = onMain([] { return tabs(); });
            if (!bar) throw StepFailed("the main tab bar went away");
            pf::act::tapTab(*bar, i);
            // The selected index can change before the tab's screen is up, so the selected
            // controller has to have appeared as well; otherwise the picture could still show the
            // tab before.
            waitFor("tab " + std::to_string(i), [i] {
                auto* t = tabs();
                return t && t->selectedIndex() == i && t->selectedViewController() &&
                       t->selectedViewController()->isAppeared();
            });
            // Each tab's picture once its content is in.
            if (i == 1) waitForOwners();
            if (i == 2) {
                auto journal = screenOf<LDJournalViewController>(2, "the information tab");
                waitForPage(*journal->mainWebView, "the daily list");
            }
            static const char* kTabShows[] = {
                "the home page: the doctor's header and the four tiles",
                "the pet owners with their portraits",
                "the information tab: the daily article list",
                "the doctor's page: profile, work information, settings",
            };
            show(std::string("tab-") + kTabNames[i], kTabShows[i]);
        }

        // 5. The owners list of the pets tab, with the owners' pictures.
        openTab(1);
        waitForOwners();
        show("owners", "the owners list: " +
                           std::to_string(onMain([] { return ownersList()->persons.size(); })) +
                           " owners with their portraits");

        // 6. The chat with the first owner, its information page and, from
        // there, one of the owner's pets.
        auto detail = walkOwnerChat();

        // 7. A treatment record with a picture, added on the records tab.
        size_t records = onMain([detail] { return detail->treatmentRecords.size(); });
        // The button belongs to the records tab, so the tab has to be tapped first. The || keeps
        // that order and skips the second tap when the first one failed; both failures give the
        // same message.
        if (!pf::act::tapText(onMain([] { return pets(); })->navigationBar(), "诊疗纪录") ||
            !pf::act::tapButton(*onMain([] { return pf::Window::keyWindow(); }), "添加记录")) {
            throw StepFailed("could not open the add-record screen");
        }
        // Looked up once, without a wait: the tap is expected to have put the screen on the stack
        // already. A top screen of another type gives null and fails the step below.
        auto add = onMain([] {
            return std::dynamic_pointer_cast<LDAddTreatmentRecordViewController>(
                pets()->viewControllers().back());
        });
        if (!add) throw StepFailed("the add-record screen did not open");
        pf::act::type(*add->_recordView, "复诊：伤口愈合良好，拆线。");
        std::string picture = outDir_ + "/picked.jpg";
        if (!drawPetPhoto(0)->writeJPEG(picture, 0.88))
            throw StepFailed("could not write " + picture);
        pf::act::tap(*add->addButton);
        // The file is handed straight to the picker instead of being chosen in a photo list. A
        // refusal throws inside the block, and onMain brings the exception back to the walk.
        onMain([add, picture] {
            if (!add->_pickerController->pickImageFile(picture)) {
                throw StepFailed("the picker did not take " + picture);
            }
        });
        show("treatment-record-framing", "the photo picked for the record, framed in a square");
        onMain([add] { add->_pickerController->chooseFraming(); });
        show("treatment-record-form", "a new treatment record: its text and one picture");
        pf::act::tapButton(*onMain([] { return pf::Window::keyWindow(); }), "提交");
        // The count read before the form was opened tells the new record from the old ones: with 3
        // records before, the wait needs exactly 4. After that each image view of the visible
        // record rows must hold an image; cells of another type are passed over.
        waitFor("the new record and the records' pictures", [detail, records] {
            if (!detail->isAppeared() || pf::ProgressHUD::isVisible() ||
                detail->treatmentRecords.size() != records + 1) {
                return false;
            }
            for (const auto& cell : detail->treatmentRecordTableView->visibleCells()) {
                auto* row = dynamic_cast<LDTreatmentRecordTableViewCell*>(cell.get());
                if (!row) continue;
                for (const auto& picture : row->imageViews) {
                    if (!picture->image()) return false;
                }
            }
            return true;
        });
        show("treatment-record", "the records with the new one and its picture");

        // Deleting a record: swiped away, the server asked, the box says so.
        size_t mark = hudMark();
        // Row 0 of section 0 is swiped. The indicator's mark was taken before it, because the
        // answer to the deletion may be shown before the walk gets to waitForHUD.
        onMain([detail] { pf::act::swipeToDelete(*detail->treatmentRecordTableView, {0, 0}); });
        waitForHUD(mark, "删除成功");
        show("record-deleted", "删除成功 over the records, one record fewer", "删除成功");

        // walkSchedule comes first because it takes the pets tab back to its root, where the main
        // tab bar shows again. walkShortcut replaces the whole tab bar, so screens fetched before
        // it belong to the old one, and walkDoctor fetches its own afterwards.
        walkSchedule();
        walkPublish();
        walkInformation();
        walkShortcut();
        walkDoctor();
    }

    // The owners list's first owner, as a doctor meets them: the chat opened
    // by a tap, a text the owner's own messaging client answers, two photos
    // and a voice message, a call from the phone icon, then the information
    // page and one of the owner's pets (left open for the records steps).
    std::shared_ptr<LDPetDetailViewController> walkOwnerChat() {
        waitForIdle();
        // front needs a list that is not empty. The walk has just been through waitForOwners,
        // which does not end on an empty list.
        auto owner = onMain([] { return ownersList()->persons.front(); });
        const std::string name = owner->name.str();
        onMain([] { pf::act::tapRow(*ownersList()->mainTableView, {0, 0}); });
        auto chat = waitForTop<LDConversationViewController>(1, "the chat with " + name);
        waitFor("the owner's information behind the chat",
                [chat] { return !chat->cellItems.empty() && !pf::ProgressHUD::isVisible(); });
        // The chat and the information page share one screen, so its type says nothing about which
        // of them shows. The hidden flags of the two parts do, and the input bar belongs to the
        // chat.
        expect("the chat, not the information page, with its bar and phone icon", [chat] {
            return chat->tarBarView && chat->personInformation->isHidden() &&
                   !chat->chatSessionInputBarControl->isHidden() &&
                   chat->navigationItem().rightBarButtonItem();
        });
        show("owner-chat", "the chat with " + name +
                               ": 个人资料 / 宠主聊天 on top, the phone icon, the input bar");

        // A text; the owner's program answers it.
        size_t mark = chatMark(*chat);
        sendTextInChat(chat, "您好，豆豆今天吃东西了吗？");
        waitForSentKind<QVTextMessage>(chat, mark, 1, "the text");
        // The same mark serves both waits. The doctor's text and the owner's answer are both added
        // after it, and each wait picks its own by direction and content type, so it does not
        // matter if the answer is already there.
        auto reply = waitForReply(chat, mark);
        show("chat-reply", "the doctor's text sent and the owner's reply: " + reply);

        sendMediaInChat(chat);

        // The phone icon calls the owner's number back through the cloud.
        tapWhenIdle(*chat->phoneIcon);
        auto call = waitForTop<LDCallStatusViewController>(1, "the call screen");
        waitForCall(call, owner->contact_number.str());
        show("chat-call", "the call screen placing a callback call to " + name + " (" +
                              owner->contact_number.str() + ")");
        goBackWhenIdle(1);
        waitForTop<LDConversationViewController>(1, "the chat again");

        // "个人资料": the owner and the pets from the application server.
        waitForIdle();
        auto left =
            onMain([chat] { return chat->tarBarView ? chat->tarBarView->leftView() : nullptr; });
        if (!left || !pf::act::tap(*left)) throw StepFailed("could not tap 个人资料");
        waitFor("the information page with the pets' pictures", [chat] {
            // The page has three sections and the pets are section 1, the one tapped as {1, 0}
            // below. Until all three are filled in and there is at least one pet, the pictures are
            // not looked at.
            if (chat->personInformation->isHidden() || chat->cellItems.size() != 3 ||
                chat->cellItems[1].empty())
                return false;
            for (const auto& row : chat->cellItems[1]) {
                // An image that still carries a name is taken for the placeholder, one with an
                // empty name for the pet's own picture. A single row with a placeholder or no
                // image keeps the wait going.
                auto image = row->leftImageView->image();
                if (!image || !image->name().empty()) return false;
            }
            return true;
        });
        size_t pets = onMain([chat] { return chat->cellItems[1].size(); });
        show("owner-information",
             "个人资料: " + name + " with " + std::to_string(pets) + " pets and their pictures");

        // A pet row opens the pet's details.
        onMain([chat] { pf::act::tapRow(*chat->personInformationTableView, {1, 0}); });
        auto detail = waitForTop<LDPetDetailViewController>(1, "the pet's details");
        waitFor("the pet's records", [detail] {
            return !pf::ProgressHUD::isVisible() && !detail->treatmentRecords.empty();
        });
        show("pet-details",
             "the details of " + onMain([detail] { return detail->petData->nickname.str(); }) +
                 " and its " +
                 std::to_string(onMain([detail] { return detail->treatmentRecords.size(); })) +
                 " treatment records");
        // The screen stays on the pets tab's stack. The caller goes on from it with the record
        // steps, and the shared pointer keeps it alive while they run.
        return detail;
    }

    // ---- acting in the chat: every way the demo sends a message is here.

    static size_t chatMark(LDConversationViewController& chat) {
        // The length of the message list now, which is the index of the next message. With 12 rows
        // the mark is 12 and the waits begin at rows[12]. It has to be taken before sending, or
        // the new message could fall in front of the mark and not be found.
        return onMain([&chat] { return chat.conversationDataRepository.size(); });
    }

    // Types the text into the input bar and sends it with the return key.
    void sendTextInChat(const std::shared_ptr<LDConversationViewController>& chat,
                        const std::string& text) {
        waitForIdle();
        auto* field = onMain([chat] { return chat->chatSessionInputBarControl->inputTextView(); });
        if (!field) throw StepFailed("the chat has no input text view");
        // Typing and the return key go in one block on the main thread, so no other work of the
        // main queue comes between the text and its sending.
        onMain([field, &text] {
            pf::act::type(*field, text);
            pf::act::pressReturn(*field);
        });
    }

    // Two photos of the album "宠物" through the plug-in board's album item,
    // then a voice message held on the input bar's hold-to-talk button.
    void sendMediaInChat(const std::shared_ptr<LDConversationViewController>& chat) {
        writeAlbum();
        // Taken before the plug-in board is opened and used after the album has closed, so both
        // photos lie behind it.
        size_t mark = chatMark(*chat);
        waitForIdle();
        onMain([chat] {
            auto* more = chat->chatSessionInputBarControl->additionalButton();
            if (!more || !pf::act::tap(*more)) throw StepFailed("could not tap the + button");
            const auto& items = chat->pluginBoardView->allItems();
            // The item is found by its tag, not by its place on the board, so a different order of
            // the items does not matter. No item with this tag gives end, which must not be
            // followed and is checked first.
            auto album = std::find_if(items.begin(), items.end(),
                                      [](const auto& item) { return item->tag() == 1001; });
            if (album == items.end() || !pf::act::tap(**album))
                throw StepFailed("could not tap the plug-in board's album item");
        });
        // Filled by the condition through the reference. The look that ends the wait is the one
        // that found the screen shown with its albums, so the pointer is set once waitFor returns.
        std::shared_ptr<QVAlbumListViewController> albums;
        waitFor("the album list", [&albums] {
            albums = std::dynamic_pointer_cast<QVAlbumListViewController>(presentedTop());
            return albums && albums->isAppeared() && !albums->libraryList.empty();
        });
        // The position in libraryList doubles as the table's row, so the index found here is
        // tapped as it is. -1 says that no album has the name; it is turned into a failure before
        // it can be used as a row.
        int row = onMain([albums] {
            for (size_t i = 0; i < albums->libraryList.size(); ++i)
                if (albums->libraryList[i]->name() == kAlbum) return static_cast<int>(i);
            return -1;
        });
        if (row < 0) throw StepFailed(std::string("no album ") + kAlbum);
        onMain([albums, row] { pf::act::tapRow(albums->tableView(), {0, row}); });
        std::shared_ptr<QVImagePickerViewController> grid;
        // At least two photos have to be loaded, because items 0 and 1 are picked next. More than
        // two, for instance from a fuller album folder, do no harm.
        waitFor("the album's photos", [&grid] {
            grid = std::dynamic_pointer_cast<QVImagePickerViewController>(presentedTop());
            return grid && grid->isAppeared() && grid->photos.size() >= 2;
        });
        for (int item : {0, 1}) {
            auto cell = onMain([grid, item] { return grid->cellForItem(item); });
            if (!cell || !pf::act::tap(*cell)) throw StepFailed("could not pick a photo");
        }
        expect("two photos picked",
               [grid] { return grid->indexPathsForSelectedItems().size() == 2; });
        show("album", std::string("the album ") + kAlbum + " with two photos picked");
        // The button comes as an address because onMain cannot carry a reference. The grid is
        // still held by its shared pointer, so the address stays good for the tap.
        if (!pf::act::tap(*onMain([grid] { return &grid->sendButton(); })))
            throw StepFailed("could not tap the album's send button");
        waitForSentKind<QVImageMessage>(chat, mark, 2, "the two photos");
        show("chat-pictures", "two photos sent in the chat, each uploaded");

        // Held for two seconds while the microphone hears the demo's words.
        std::string voice = outDir_ + "/voice.wav";
        writeVoice(voice);
        // From here until the reset below the program records this file instead of a real
        // microphone. It has to be in place before the button is pressed, since the recording
        // begins with the press.
        if (!onMain([&voice] { return pf::AudioInput::setInputFile(voice); }))
            throw StepFailed("the microphone cannot hear " + voice);
        mark = chatMark(*chat);
        waitForIdle();
        auto bar = onMain([chat] { return chat->chatSessionInputBarControl; });
        pf::Button* button = onMain([bar] {
            // The switch button turns the bar to hold-to-talk.
            if (bar->recordButton()->isHidden()) pf::act::tap(*bar->switchButton());
            // Looked at again after the switch: a bar that still hides the button gives null and
            // fails the step, rather than sending touches to something the user could not press.
            return bar->recordButton()->isHidden() ? nullptr : bar->recordButton();
        });
        if (!button) throw StepFailed("the input bar shows no hold-to-talk button");
        // Press and release are sent as two events, because the time between them is the length of
        // the message. The two sleeps add up to 2 s and the picture between them takes a little
        // more; the prepared tone lasts 2.5 s.
        onMain([button] { button->sendActions(pf::kTouchDown); });
        // The overlay exists only once the press has been taken up. Waiting for it makes sure that
        // the sleeps below are spent recording.
        waitFor("the recording overlay", [chat] { return chat->voiceCaptureControl != nullptr; });
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        show("voice-recording", "the hold-to-talk overlay while the doctor speaks");
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        onMain([button] { button->sendActions(pf::kTouchUpInside); });
        waitForSentKind<QVVoiceMessage>(chat, mark, 1, "the voice message");
        // Undone only after the message has been sent, so the recording has long ended when its
        // input goes away.
        onMain([] { pf::AudioInput::reset(); });
        show("chat-voice", "a voice message of " + std::to_string(onMain([chat] {
                               auto voice = std::dynamic_pointer_cast<QVVoiceMessage>(
                                   chat->conversationDataRepository.back()->content);
                               return voice ? voice->duration : 0;
                           })) +
                               " s sent in the chat");
    }

    // Both the folder that writeAlbum fills in the photo library and the name that sendMediaInChat
    // looks for in the album list, so the two cannot drift apart.
    static constexpr const char* kAlbum = "宠物";

    // The drawn pet photos in the album folder of the photo library.
    void writeAlbum() {
        auto folder = pf::PhotoLibrary::rootFolder() / kAlbum;
        if (!writePetPhotos(folder))
            throw StepFailed("could not write the photos into " + folder.string());
    }

    // Two and a half seconds of a voice-like tone, 8 kHz mono.
    static void writeVoice(const std::string& file) {
        pf::PcmAudio audio;
        const int rate = audio.sampleRate;
        // Two and a half seconds in whole numbers: at 8000 samples a second the bound is 8000 * 5
        // / 2 = 20000. Multiplying first keeps the half second, as 5 / 2 alone would give 2.
        for (int n = 0; n < rate * 5 / 2; ++n) {
            double t = static_cast<double>(n) / rate;
            // Loudness swings between 0 and 1 three times a second, which sounds like syllables,
            // and the pitch term moves between 140 and 220. The product with 9000 stays within
            // -9000 and 9000, so the conversion to 16 bits, which ends at 32767, cannot overflow.
            double syllable = 0.5 + 0.5 * std::sin(2 * M_PI * 3 * t);
            double pitch = 180 + 40 * std::sin(2 * M_PI * 0.7 * t);
            audio.samples.push_back(
                static_cast<int16_t>(9000 * syllable * std::sin(2 * M_PI * pitch * t)));
        }
        auto bytes = pf::encodeWAV(audio);
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
        if (!out) throw StepFailed("could not write " + file);
    }

    // The top screen of what the key window's root presents.
    static pf::ViewControllerPtr presentedTop() {
        pf::Window* w = pf::Window::keyWindow();
        pf::ViewController* root = w ? w->rootViewController().get() : nullptr;
        // Follows the chain of presented screens to its end. The root itself does not count: with
        // nothing presented the result is null, and a wait that asks for a presented screen goes
        // on.
        pf::ViewController* shown = root;
        while (shown && shown->presentedViewController()) shown = shown->presentedViewController();
        if (!shown || shown == root) return nullptr;
        // A presented navigation controller is only the frame; the screen the user sees is the
        // last one on its stack. An empty stack gives null, as back may not be called on it.
        if (auto* nav = dynamic_cast<pf::NavigationController*>(shown)) {
            return nav->viewControllers().empty() ? nullptr : nav->viewControllers().back();
        }
        // The chain was walked with raw pointers. The caller gets a share in the ownership
        // instead, so a screen that is dismissed between two looks is not freed under it.
        return shown->shared_from_this();
    }

    // `count` messages of kind `Content` sent after `mark`, every one of them
    // delivered to the cloud.
    template <class Content>
    void waitForSentKind(const std::shared_ptr<LDConversationViewController>& chat, size_t mark,
                         size_t count, const std::string& what) {
        waitFor(what + " sent", [chat, mark, count] {
            // Counted afresh on each look, because the status of a message changes after its row
            // has been added. Status 30 counts as delivered and any status but 20 and 30 as still
            // under way: with two photos, one at 30 gives 1 and the wait goes on.
            size_t sent = 0;
            auto& rows = chat->conversationDataRepository;
            for (size_t i = mark; i < rows.size(); ++i) {
                if (rows[i]->messageDirection != QVMessageDirection_SEND ||
                    !std::dynamic_pointer_cast<Content>(rows[i]->content))
                    continue;
                // Thrown from inside the condition, so a failed message ends the step at once
                // instead of after the full 20 s.
                if (rows[i]->sentStatus == 20) throw StepFailed("a message failed to send");
                if (rows[i]->sentStatus == 30) ++sent;
            }
            return sent >= count && !pf::ProgressHUD::isVisible();
        });
    }

    // The owner's text received after `mark`, on the screen at the list's end.
    std::string waitForReply(const std::shared_ptr<LDConversationViewController>& chat,
                             size_t mark) {
        std::string reply;
        waitFor("the owner's reply on the screen", [chat, mark, &reply] {
            auto& rows = chat->conversationDataRepository;
            for (size_t i = mark; i < rows.size(); ++i) {
                auto text = std::dynamic_pointer_cast<QVTextMessage>(rows[i]->content);
                if (rows[i]->messageDirection != QVMessageDirection_RECEIVE || !text) continue;
                // The first received text after the mark decides each look, and later rows are not
                // searched. It has to be non-empty, be the last row and be visible: with 8 rows
                // the last visible row must be 7. A message that comes in behind it makes the look
                // fail.
                reply = text->content.value_or("");
                auto last = chat->getLastIndexPathForVisibleItems();
                return !reply.empty() && last &&
                       static_cast<size_t>(last->row) + 1 == rows.size() &&
                       pf::showsText(*chat->view(), reply);
            }
            return false;
        });
        return reply;
    }

    // A call screen whose callback call the communications cloud took.
    void waitForCall(const std::shared_ptr<LDCallStatusViewController>& call,
                     const std::string& number) {
        // The end of placing only says that the attempt is over, not how it went. The button's
        // title then tells a taken call from a failed one, and the log confirms which number was
        // asked for.
        waitFor("the callback call to " + number, [call] { return !call->isPlacingCall(); });
        expect("正在拨号, not 拨号失败", [call] {
            auto button = call->callButton();
            return button && button->currentTitle() == "正在拨号";
        });
        bool asked = false;
        {
            std::lock_guard g(mu_);
            // All lines kept so far are searched, since the request was logged before the wait
            // above ended. The prefix selects the callback requests, and the number may stand
            // anywhere in the body.
            for (const auto& l : logged_) {
                if (l.starts_with("callBack request body") && l.find(number) != std::string::npos)
                    asked = true;
            }
        }
        if (!asked) throw StepFailed("no callback call to " + number + " was asked for");
    }

    // The home page: the schedule list and its editor, the report, a new entry.
    void walkSchedule() {
        // Back to the owners list first: the tab bar shows on the tabs' roots only.
        while (onMain([] { return pets()->viewControllers().size() > 1; })) goBackWhenIdle(1);
        openTab(0);
        auto home = screenOf<LDHomeViewController>(0, "the home page");
        tapOrFail(*home->view(), "日程安排");
        auto list = waitForTop<LDScheduleListViewController>(0, "the schedule list");
        waitFor("the schedule entries",
                [list] { return !list->schedules.empty() && !pf::ProgressHUD::isVisible(); });
        show("schedule-list",
             "the schedule list: " +
                 std::to_string(onMain([list] { return list->schedules.size(); })) + " entries");
        // Pulling the list past its top starts a reload. The old entries may still be in the list
        // at that moment, so the wait below also asks that reloading has ended.
        pf::act::drag(*list->mainTableView, 0, -80);
        waitFor("the entries after the pull", [list] {
            return !list->reloading && !list->schedules.empty() && !pf::ProgressHUD::isVisible();
        });
        show("schedule-refreshed", "the schedule list again after a pull to refresh");

        pf::act::tapRow(*list->mainTableView, {0, 0});
        auto editor = waitForTop<LDEditorScheduleViewController>(0, "the schedule editor");
        expect("the editor to hold the entry",
               [editor] { return editor->schdeuleModel != nullptr; });
        show("schedule-editor", "the schedule editor holding the tapped entry");
        // One mark covers both waits below. Saving shows 更新成功 and the list's reload shows 加载完成;
        // the second may already be in the history when the first wait returns, and a mark taken
        // in between could miss it.
        size_t mark = hudMark();
        // On the editor, phoneIcon is the control that saves the entry, as the 更新成功 waited for
        // next shows. On the home page a control of the same name opens the add menu.
        tapWhenIdle(*editor->phoneIcon);
        waitForHUD(mark, "更新成功");
        // Saving loads the list again at once; its answer is what shows.
        waitForTop<LDScheduleListViewController>(0, "the list after saving");
        waitForHUD(mark, "加载完成");
        waitFor("the entries after saving",
                [list] { return !list->schedules.empty() && !pf::ProgressHUD::isVisible(); });
        show("schedule-updated",
             "the entry saved (更新成功) and the schedule list loaded again: " +
                 std::to_string(onMain([list] { return list->schedules.size(); })) + " entries");
        goBackWhenIdle(0);
        // Nothing holds the list once it is gone: it hears of no later save.
        editor.reset();
        list.reset();

        waitForTop<LDHomeViewController>(0, "the home page again");
        tapOrFail(*home->view(), "我的报表");
        auto report = waitForTop<LDMyHomeViewController>(0, "the report page");
        waitForPage(*report->mainWebView, "the report page's page");
        show("report", "the report page: revenue and staff performance as tables");
        goBackWhenIdle(0);

        waitForTop<LDHomeViewController>(0, "the home page again");
        tapWhenIdle(*home->phoneIcon);
        waitFor("the add menu", [] { return pf::PopupMenu::shownMenu() != nullptr; });
        tapOrFail(*home->view(), "新建日程");
        auto entry = waitForTop<LDEditorScheduleViewController>(0, "the new schedule editor");
        pf::act::type(*entry->scheduleTitle, "术后复查：小白");
        show("new-schedule", "a new schedule entry being written");
        mark = hudMark();
        tapWhenIdle(*entry->phoneIcon);
        waitForHUD(mark, "提交成功");
        waitForTop<LDHomeViewController>(0, "the home page after the new entry");
        show("schedule-created", "提交成功 over the home page the editor went back to", "提交成功");
    }

    // The information tab's daily list and one of its articles.
    void walkInformation() {
        openTab(2);
        auto journal = screenOf<LDJournalViewController>(2, "the information tab");
        std::string link;
        waitFor("the daily list's article links", [journal, &link] {
            if (journal->mainWebView->isLoading() || pf::ProgressHUD::isVisible()) return false;
            for (const auto& l : journal->mainWebView->links()) {
                // Article links are told apart by their scheme. The first one is kept and the rest
                // of the page's links are ignored; a page without any keeps the wait going until
                // it times out.
                if (l.href.starts_with("bridge://")) {
                    link = l.href;
                    return true;
                }
            }
            return false;
        });
        show("daily-list", "the daily article list with its links");
        // The tap opens the article's own screen; the list keeps its page.
        onMain([journal, link] { journal->mainWebView->followLink(link); });
        auto article = waitForTop<LDJournalDetailDetailViewController>(2, "the article");
        expect("the title 详情", [article] { return article->title() == "详情"; });
        waitForPage(*article->mainWebView, "the article's page");
        show("article", "an article page: its heading, summary and text");
        goBackWhenIdle(2);
        waitForTop<LDJournalViewController>(2, "the daily list again");

        // The news list behind the switch's right part.
        waitForIdle();
        if (!pf::act::tap(*onMain([journal] { return journal->rightTopView; })))
            throw StepFailed("could not tap 日报");
        waitFor("the news list", [journal] {
            // That the view is not loading proves little just after the tap, when the daily list
            // may still be the page in it. The selected index and an address with /news/ make sure
            // that the finished page is the new one.
            return journal->selectedIndex == 1 && !journal->mainWebView->isLoading() &&
                   journal->mainWebView->requestURL() &&
                   journal->mainWebView->requestURL()->find("/news/") != std::string::npos &&
                   !pf::ProgressHUD::isVisible();
        });
        show("news-list", "the news list behind 日报");
    }

    // A home-screen shortcut chosen while the program runs, handed over the
    // launcher's channel as `pemo --shortcut four` hands it: a new main tab
    // bar with the dial pad on the home tab.
    void walkShortcut() {
        waitForIdle();
        // Held, so that the new tab bar cannot take the old one's address.
        auto before = onMain([] { return pf::Window::keyWindow()->rootViewController(); });
        if (!pf::HomeScreenShortcuts::deliverToRunningProgram(kLDShortcutDialpad)) {
            throw StepFailed("the running program did not take the shortcut");
        }
        waitFor("a new main tab bar",
                [before] { return tabs() != nullptr && tabs() != before.get(); });
        auto dialpad = waitForTop<LDDialpadViewController>(0, "the dial pad");
        expect("the title 拨号", [dialpad] { return dialpad->title() == "拨号"; });
        show("shortcut-dialpad", "the dial pad opened by a home-screen shortcut");

        // A number typed on the keys and called back through the cloud.
        const std::string number = "13900006666";
        // The keys' tags are the digits themselves: '9' - '0' is 9, so the character 9 presses the
        // key with tag 9. The call key has a tag of its own and is pressed once the field has been
        // checked.
        for (char digit : number) pressDialpadKey(*dialpad, digit - '0');
        expect("the typed number", [dialpad, &number] {
            // The screen's text field is held weakly here, so it is locked before use; a field
            // that is gone makes the check fail instead of being read.
            auto field = dialpad->telNumber.lock();
            return field && field->text() == number;
        });
        pressDialpadKey(*dialpad, kLDDialpadCallTag);
        auto call = waitForTop<LDCallStatusViewController>(0, "the call screen");
        waitForCall(call, number);
        show("dialpad-call",
             "the call screen placing a callback call to " + number + ", typed on the dial pad");
        goBackWhenIdle(0);
        waitForTop<LDDialpadViewController>(0, "the dial pad again");
        goBackWhenIdle(0);
        waitForTop<LDHomeViewController>(0, "the home page again");
    }

    void pressDialpadKey(LDDialpadViewController& dialpad, int tag) {
        // A pad that is gone gives null and ends in the same failure as a key that cannot be
        // tapped. The tag in the message tells which key was meant.
        pf::Button* key = onMain([&dialpad, tag]() -> pf::Button* {
            auto pad = dialpad.dialpadView.lock();
            return pad ? pad->keyWithTag(tag) : nullptr;
        });
        if (!key || !pf::act::tap(*key))
            throw StepFailed("could not press the dial pad's key " + std::to_string(tag));
    }

    // The tab "我": the profile, the QR code, the work information, the
    // introduction, the settings and signing out.
    void walkDoctor() {
        openTab(3);
        // The root of tab 3 stays on the stack under each screen pushed below, so one pointer
        // serves for the rows tapped through the whole method. It is fetched after walkShortcut
        // has put up a new tab bar.
        auto personal = screenOf<LDPersonalViewController>(3, "the doctor's page");
        tapWhenIdle(*personal->personCell);
        auto profile = waitForTop<LDPersonSettingViewController>(3, "the profile");
        show("profile", "the doctor's profile rows");

        pf::act::tapRow(*profile->_mainTableView, {1, 1});
        auto qr = waitForTop<LDQRCodeViewController>(3, "the QR code screen");
        waitFor("the code picture in place of the placeholder", [qr] {
            auto image = qr->imageView->image();
            return image && image->name().empty() && !pf::ProgressHUD::isVisible();
        });
        show("qr-code", "the WeChat QR code of the doctor");
        goBackWhenIdle(3);
        waitForTop<LDPersonSettingViewController>(3, "the profile again");

        size_t mark = hudMark();
        auto save = onMain([profile] { return profile->navigationItem().rightBarButtonItem(); });
        if (!save) throw StepFailed("the profile has no 保存");
        waitForIdle();
        pf::act::tapBarButton(*save);
        waitForHUD(mark, "更新成功");
        show("profile-saved", "更新成功 over the profile", "更新成功");
        // Copes with both outcomes of saving, a profile that stays and one that closes itself.
        // Going back without this check would start from the doctor's page if the profile had
        // already closed.
        if (onMain([profile] { return tabNav(3)->topViewController() == profile.get(); })) {
            goBackWhenIdle(3);
        }
        waitForTop<LDPersonalViewController>(3, "the doctor's page again");

        tapWhenIdle(*personal->workMessageRow);
        auto work = waitForTop<LDWorkMessageViewController>(3, "the work information");
        mark = hudMark();
        waitForIdle();
        if (!pf::act::tapButton(*onMain([] { return pf::Window::keyWindow(); }), "自动定位"))
            throw StepFailed("could not tap 自动定位");
        waitForHUD(mark, "定位成功");
        // The indicator reports the position; the rows must show the place found from it too. Both
        // labels have to match, so a province without its city is not enough.
        waitFor("北京市 / 海淀区", [work] {
            return work->provinceView->rightLabel->text() == "北京市" &&
                   work->cityView->rightLabel->text() == "海淀区";
        });
        show("work-located", "the work information located at the practice: 北京市 海淀区");
        // Taken before going back, because leaving the screen is what saves here. The success is
        // shown when the doctor's page is already on top, and the introduction below works the
        // same way.
        mark = hudMark();
        goBackWhenIdle(3);
        waitForHUD(mark, "更新成功");
        show("work-saved", "更新成功 over the doctor's page", "更新成功");

        waitForTop<LDPersonalViewController>(3, "the doctor's page again");
        tapWhenIdle(*personal->introductionRow);
        auto intro = waitForTop<LDIntroductionViewController>(3, "the introduction");
        pf::act::type(*intro->contentTextView, "从事小动物临床十余年，擅长外科与骨科。");
        show("introduction", "the doctor's introduction being written");
        mark = hudMark();
        goBackWhenIdle(3);
        waitForHUD(mark, "更新成功");
        show("introduction-saved", "更新成功 over the doctor's page", "更新成功");

        waitForTop<LDPersonalViewController>(3, "the doctor's page again");
        tapWhenIdle(*personal->settingRow);
        auto settings = waitForTop<LDPersonalSettingViewController>(3, "the settings");
        show("settings", "the settings: 常见问题, 关于 and 退出登录");
        tapWhenIdle(*settings->problemRow);
        auto faq = waitForTop<LDWebViewViewController>(3, "the questions page");
        waitForPage(*faq->webView, "the questions page's page");
        show("faq", "the frequently-asked-questions page");
        goBackWhenIdle(3);
        waitForTop<LDPersonalSettingViewController>(3, "the settings again");
        tapWhenIdle(*settings->aboutRow);
        auto about = waitForTop<LDWebViewViewController>(3, "the about page");
        waitForPage(*about->webView, "the about page's page");
        show("about", "the about page: " + onMain([about] { return about->webView->pageTitle(); }));
        goBackWhenIdle(3);
        waitForTop<LDPersonalSettingViewController>(3, "the settings again");
        // The account stays stored: the next launch opens on the main tab bar.
    }

    // The home page's publishing screen, as the shortcut "one" opens it: a
    // post with a picture.
    void walkPublish() {
        openTab(0);
        waitForTop<LDHomeViewController>(0, "the home page");
        // The screen is made and pushed directly, with no tap on the home page. The stack shares
        // the ownership with the pointer returned here, which the steps below use to reach the
        // screen's views.
        auto publish = onMain([] {
            auto screen = std::make_shared<LDPublichViewController>();
            tabNav(0)->pushViewController(screen, true);
            return screen;
        });
        waitForTop<LDPublichViewController>(0, "the publishing screen");
        pf::act::type(*publish->recordView, "今天为小白拆线，恢复得很好。");
        std::string picture = outDir_ + "/post-picture.jpg";
        if (!drawPetPhoto(3)->writeJPEG(picture, 0.88))
            throw StepFailed("could not write " + picture);
        onMain([publish, picture] {
            // Has to come first: the picker that takes the file is looked up only after this call,
            // and a null one fails the step. Opening, handing over and confirming the frame run in
            // one block, so nothing else on the main queue comes in between.
            publish->showImagePickerTapped();
            if (!publish->pickerController || !publish->pickerController->pickImageFile(picture))
                throw StepFailed("the picker did not take " + picture);
            publish->pickerController->chooseFraming();
        });
        waitFor("the picture in the grid",
                [publish] { return publish->selectedImages.size() == 1; });
        show("publish-form", "a post being written: its text and one picture");
        size_t mark = hudMark();
        if (!pf::act::tapButton(*onMain([] { return pf::Window::keyWindow(); }), "提交"))
            throw StepFailed("could not tap 提交");
        waitForHUD(mark, "发布成功");
        show("post-published", "发布成功 over the home page", "发布成功");
        waitForTop<LDHomeViewController>(0, "the home page after publishing");
    }

    // A later launch finds the stored account: the main tab bar at once;
    // then signing out.
    void secondLaunch() {
        waitFor("the doctor connected to the messaging cloud again", [] {
            auto client = QVIM::sharedQVIM().imClient();
            return client->getConnectionStatus() == 0;
        });
        waitForIdle();
        show("second-launch", "a second launch opens on the main tab bar with the stored account");
        openTab(3);
        auto personal = screenOf<LDPersonalViewController>(3, "the doctor's page");
        tapWhenIdle(*personal->settingRow);
        auto settings = waitForTop<LDPersonalSettingViewController>(3, "the settings");
        tapWhenIdle(*settings->loginOutButton);
        // login stays null until the sign-in screen is the window's root and has appeared, so this
        // waits for the main tab bar to be replaced, not just for the tap to be handled.
        waitFor("the sign-in screen after signing out", [] { return login() != nullptr; });
        show("signed-out", "the sign-in screen after signing out");
    }

    void waitForOwners() {
        waitFor("the owners and their portraits", [] {
            auto* list = ownersList();
            if (!list || list->persons.empty() || pf::ProgressHUD::isVisible()) return false;
            // The whole list is checked, not only the rows on the screen. One owner without a
            // portrait, or with a named image that counts as the placeholder, makes the look fail.
            for (const auto& owner : list->persons) {
                if (!owner->headImage || !owner->headImage->name().empty()) return false;
            }
            return true;
        });
    }

    // Opens a tab and waits for its root screen to show, the indicator closed.
    void openTab(size_t index) {
        waitForIdle();
        auto* bar = onMain([] { return tabs(); });
        if (!bar) throw StepFailed("the main tab bar went away");
        pf::act::tapTab(*bar, index);
        waitFor("tab " + std::to_string(index), [index] {
            auto* t = tabs();
            return t && t->selectedIndex() == index && t->selectedViewController() &&
                   t->selectedViewController()->isAppeared();
        });
    }

    // Reads the interface, so it is called on the main thread. Null stands for a tab bar that is
    // not shown, an index past the last tab (4 when there are four) or a tab without a navigation
    // controller. The pointer is not owned and should not be kept across steps.
    static pf::NavigationController* tabNav(size_t index) {
        auto* t = tabs();
        if (!t || t->viewControllers().size() <= index) return nullptr;
        return dynamic_cast<pf::NavigationController*>(t->viewControllers()[index].get());
    }

    // The root screen of a tab.
    template <class Screen>
    std::shared_ptr<Screen> screenOf(size_t tab, const std::string& what) {
        // Looks once, at the bottom of the stack, where waitForTop polls the top. It suits a tab
        // that is already open: a root of another type fails at once, and a screen pushed over the
        // root does not matter.
        auto screen = onMain([tab] {
            auto* nav = tabNav(tab);
            return nav && !nav->viewControllers().empty()
                       ? std::dynamic_pointer_cast<Screen>(nav->viewControllers().front())
                       : nullptr;
        });
        if (!screen) throw StepFailed("no " + what);
        return screen;
    }

    // Waits until a tab's top screen is a shown `Screen`.
    template <class Screen>
    std::shared_ptr<Screen> waitForTop(size_t tab, const std::string& what) {
        std::shared_ptr<Screen> screen;
        // Each look overwrites the pointer, and the cast leaves it null when the top screen is of
        // another type. What is returned is therefore what the last look saw: the right type, on
        // top and appeared, not still on its way in.
        waitFor(what, [tab, &screen] {
            auto* nav = tabNav(tab);
            if (!nav || nav->viewControllers().empty()) return false;
            screen = std::dynamic_pointer_cast<Screen>(nav->viewControllers().back());
            return screen && screen->isAppeared();
        });
        return screen;
    }

    void waitForIdle() {
        // Sees the present state only. An indicator that opens a moment later is not waited for;
        // the outcome of an action is checked in the history by waitForHUD.
        waitFor("the progress indicator to close", [] { return !pf::ProgressHUD::isVisible(); });
    }

    void waitForPage(pf::WebView& web, const std::string& what) {
        // A page whose loading has not begun is not loading either, so a title is asked for as
        // well. The view is captured by reference and has to outlive the wait, which callers
        // ensure by holding its screen.
        waitFor(what, [&web] {
            return !web.isLoading() && !web.pageTitle().empty() && !pf::ProgressHUD::isVisible();
        });
    }

    void tapWhenIdle(pf::View& view) {
        waitForIdle();
        if (!pf::act::tap(view)) throw StepFailed("could not tap the view");
    }

    void tapOrFail(pf::View& root, const std::string& text) {
        // The text is looked for only once, after the indicator has closed, so the caller has to
        // make sure that the screen with the text is already up.
        waitForIdle();
        if (!pf::act::tapText(root, text)) throw StepFailed("could not tap " + text);
    }

    void goBackWhenIdle(size_t tab) {
        waitForIdle();
        // The stack is looked up after the wait, not before, because a tab bar may be replaced in
        // the meantime. The method does not wait for the screen underneath; callers that need it
        // follow with waitForTop.
        auto* nav = onMain([tab] { return tabNav(tab); });
        if (!nav) throw StepFailed("the tab's navigation went away");
        pf::act::goBack(*nav);
    }

    // The number of indicator events so far. Taken before an action, it separates the answer to
    // that action from earlier boxes with the same text, such as the repeated 更新成功.
    static size_t hudMark() {
        return onMain([] { return pf::ProgressHUD::history().size(); });
    }

    // Waits for the indicator's success whose text starts with `status`,
    // shown after `mark`; its error fails the step at once.
    void waitForHUD(size_t mark, const std::string& status) {
        std::optional<std::string> error;
        // Reads the history rather than the box on the screen, so a success that has closed again
        // between two looks is still found. With mark 5 and 7 events, events 5 and 6 are looked
        // at.
        waitFor(status, [mark, &status, &error] {
            auto events = pf::ProgressHUD::history();
            for (size_t i = mark; i < events.size(); ++i) {
                const auto& e = events[i];
                std::string text = e.status.value_or("");
                // The events are read in order and the first error or matching success decides. An
                // error also returns true, to end the wait at once; the stored text then makes the
                // step fail below.
                if (e.state == pf::ProgressHUDState::Error) {
                    error = text;
                    return true;
                }
                if (e.state == pf::ProgressHUDState::Success && text.starts_with(status)) {
                    return true;
                }
            }
            return false;
        });
        if (error) throw StepFailed("expected " + status + ", the indicator showed " + *error);
    }

    static LDLoginViewController* login() {
        pf::Window* w = pf::Window::keyWindow();
        if (!w) return nullptr;
        auto* vc = dynamic_cast<LDLoginViewController*>(w->rootViewController().get());
        // A root that has been set but has not appeared yet counts as absent, so that nothing is
        // typed or tapped on a screen that is still coming in.
        return vc && vc->isAppeared() ? vc : nullptr;
    }

    // The pets tab's navigation stack and the owners list at its bottom.
    static pf::NavigationController* pets() {
        auto* t = tabs();
        // The pets tab is index 1, so there must be at least two tabs before it is read.
        if (!t || t->viewControllers().size() < 2) return nullptr;
        return dynamic_cast<pf::NavigationController*>(t->viewControllers()[1].get());
    }
    static LDPetViewController* ownersList() {
        auto* nav = pets();
        if (!nav || nav->viewControllers().empty()) return nullptr;
        // Takes the front of the stack, not the back, so the owners list is found even while a
        // chat or a pet's details lie over it.
        return dynamic_cast<LDPetViewController*>(nav->viewControllers().front().get());
    }

    static LDTabBarController* tabs() {
        pf::Window* w = pf::Window::keyWindow();
        if (!w) return nullptr;
        // The counterpart of login over the same root. The casts ask for different screens, which
        // lets the walk tell from the two results whether an account is signed in.
        auto* vc = dynamic_cast<LDTabBarController*>(w->rootViewController().get());
        return vc && vc->isAppeared() ? vc : nullptr;
    }

    void tapSignIn() {
        bool tapped = onMain([] {
            pf::Window* w = pf::Window::keyWindow();
            return w && pf::act::tapButton(*w, "登陆");
        });
        if (!tapped) throw StepFailed("could not tap 登陆");
    }

    bool loggedLine(const std::string& line) {
        std::lock_guard g(mu_);
        // The whole line has to be equal, not just a part of it. The lock is needed because the
        // sink may append, and so move the strings, during the search.
        for (auto& l : logged_) {
            if (l == line) return true;
        }
        return false;
    }

    // Polls `pred` on the main thread until it holds; a step fails after 20 s.
    void waitFor(const std::string& what, const std::function<bool()>& pred) {
        // A steady clock, so that setting the system's time during a wait neither cuts it short
        // nor stretches it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Each look is a frame of the screen: laid out first, as a display
        // would (rows fetch their pictures when they are laid out).
        auto look = [&pred] {
            if (pf::Window* w = pf::Window::keyWindow()) w->layoutIfNeeded();
            return pred();
        };
        // The first look comes before any sleep, so a condition that already holds costs no delay.
        // The deadline is checked only after a failed look, at most about 1000 looks of 20 ms
        // apart. The sleep is on the walk's own thread and leaves the main queue free to bring the
        // change about.
        while (!onMain(look)) {
            if (std::chrono::steady_clock::now() > deadline)
                throw StepFailed("waited 20 s for " + what);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    void expect(const std::string& what, const std::function<bool()>& pred) {
        // One look without a wait or a layout pass, for things that must already hold when the
        // step before has ended. What may still be on its way belongs in waitFor.
        if (!onMain(pred)) throw StepFailed("expected " + what);
    }

    // Takes the step's picture and keeps the view tree beside it; prints one
    // line of what the screen shows.
    // With `hud`, the picture is taken only while the progress indicator
    // shows a text that starts so, as the line says it does.
    void show(const std::string& name, const std::string& what,
              const std::optional<std::string>& hud = std::nullopt) {
        ++step_;
        std::string number = std::to_string(step_);
        // Pads to two digits, so that step 7 becomes 07 and the files sort in the order of the
        // steps; 10 and above stay as they are.
        if (number.size() < 2) number = "0" + number;
        std::string base = outDir_ + "/" + number + "-" + name;
        // The picture shows the screen at rest, once what moves has arrived.
        for (int i = 0; i < 100 && onMain([] { return pf::animationsRunning(); }); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The check, the picture and the dump share one block on the main thread, so they describe
        // the same moment and the indicator cannot close between them. An animation that still
        // runs after 100 waits of 20 ms, two seconds, does not fail the step; the picture is then
        // taken as it is.
        std::string dump = onMain([&] {
            // A box closes by itself after a while, so a step that promises one has to find it
            // still open with the right beginning. Without this the picture could show less than
            // its line says.
            if (hud && !(pf::ProgressHUD::isVisible() &&
                         pf::ProgressHUD::status().value_or("").starts_with(*hud))) {
                throw StepFailed("the indicator shows " +
                                 pf::ProgressHUD::status().value_or("nothing") + ", not " + *hud);
            }
            pf::Window* w = pf::Window::keyWindow();
            if (!w || !pf::writeViewPNG(*w, base + ".png"))
                throw StepFailed("could not write " + base + ".png");
            return pf::dumpScreen(w);
        });
        std::ofstream(base + ".txt") << dump << "\n";
        std::printf("step %d: %s - %s\n", step_, name.c_str(), what.c_str());
        std::fflush(stdout);
    }

    std::string outDir_;
    // The number of the last picture, counting those of earlier launches that run found in the
    // folder.
    int step_ = 0;
    // Guards logged_, which the log sink fills while the walk searches it. It is held only for an
    // append or a search.
    std::mutex mu_;
    // The lines logged since run set its sink, in order. Nothing is removed during the walk, so a
    // search also finds lines from earlier steps.
    std::vector<std::string> logged_;
};

}  // namespace

// Returns 0 when the walk reached its end and 1 after a failed step. The Walk is a temporary that
// lives for this one call.
int runDemoWalk(const std::string& outDir) {
    return Walk(outDir).run();
}
