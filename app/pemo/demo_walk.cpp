/*
 * Plays a scripted session against the running application and records what the screen shows. The
 * walk runs on a thread of its own and reaches the screen objects through onMain, which hands a
 * function to the main thread and waits for its result. Each step acts through pf::act, polls with
 * waitFor until the screen has caught up, then calls show to save a picture and print a text dump.
 * Later steps build on the state earlier ones leave, such as the typed phone number, so their
 * order matters. A failure is thrown as an exception, ends the walk and becomes the result 1.
 */
#include "app/pemo/demo_walk.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/core/login/ld_login_view_controller.h"
#include "app/core/shell/ld_tab_bar_controller.h"
#include "app/core/pets/ld_pet_detail_view_controller.h"
#include "app/core/pets/ld_pet_view_controller.h"
#include "app/core/pets/ld_treatment_record.h"
#include "app/core/server/ld_client_server.h"
#include "platform/ui/navigation_controller.h"
#include "messaging/kit/qvim.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/ui/act.h"
#include "platform/ui/dump.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/render.h"
#include "platform/ui/window.h"

namespace {

// The demo practice of the sandbox's application server.
constexpr const char* kMobile = "13800138000";
constexpr const char* kPassword = "pemo2024";
// Must differ from kPassword, since step 2 waits for the sign-in to fail.
constexpr const char* kWrongPassword = "wrong-password";

// Carries the text of a failed step up to run(), which catches it as a std::exception.
class StepFailed : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Runs f on the main thread and carries its result or exception back.
template <class F>
auto onMain(F f) -> decltype(f()) {
    using R = decltype(f());
    // An exception is caught inside the block and rethrown on the calling thread, so a StepFailed
    // thrown on the main thread still ends the walk. The captures by reference rely on sync
    // returning after the block has run.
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
        // The optional spares R a default constructor. It is filled whenever no error was caught,
        // so the dereference after the rethrow is valid.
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

// One walk through the application: run() sets up logging and reports, walk() holds the steps, and
// the helpers below find screens, wait and take pictures.
class Walk {
  public:
    explicit Walk(std::string outDir) : outDir_(std::move(outDir)) {}

    int run() {
        std::error_code ec;
        // A failure here goes into ec and does not throw; it surfaces when the first picture
        // cannot be written.
        std::filesystem::create_directories(outDir_, ec);
        // Keep the console, and remember what the application logged.
        pf::setLogSink([this](const std::string& line) {
            {
                // The lock covers the list alone and is released before printing. loggedLine reads
                // the same list on the main thread while other threads may be logging.
                std::lock_guard g(mu_);
                logged_.push_back(line);
            }
            std::fprintf(stderr, "%s\n", line.c_str());
        });
        int result = 0;
        try {
            walk();
            std::printf("demo: all %d steps seen; pictures in %s\n", step_, outDir_.c_str());
        } catch (const std::exception& e) {
            // step_ counts the pictures begun, so a wait that fails before the first one reports
            // step 1.
            std::printf("demo: FAILED at step %d: %s\n", step_ + 1, e.what());
            result = 1;
        }
        std::fflush(stdout);
        // The sink captures this, and the Walk is a temporary in runDemoWalk, so the sink must be
        // removed before run() returns.
        pf::setLogSink(nullptr);
        return result;
    }

  private:
    void walk() {
        // 1. The first screen without a stored account.
        waitFor("the sign-in screen", [] { return login() != nullptr; });
        show("sign-in");

        // 2. A wrong password: the progress indicator's error state, fields kept.
        auto phone = onMain([] { return login()->phoneNumberTextField; });
        // Both fields are fetched once and used again in step 3, which relies on the same sign-in
        // screen staying up after the failed attempt.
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
        show("wrong-password");

        // 3. The right password: the main tab bar replaces the sign-in screen.
        waitFor("the error state to close", [] { return !pf::ProgressHUD::isVisible(); });
        // The phone number is still in its field, as step 2 checked, so the password alone is
        // typed again.
        pf::act::clearText(*pwd);
        pf::act::type(*pwd, kPassword);
        tapSignIn();
        waitFor("the main tab bar", [] { return tabs() != nullptr; });
        waitFor("the messaging token handed to the kit",
                [] { return !QVIM::sharedQVIM().connectTokens().empty(); });
        // The text must equal a whole logged line. The list goes back to the start of run(), so a
        // line logged before this wait began counts too.
        waitFor("the communications-cloud sign-in (登录成功)",
                [this] { return loggedLine("登录成功"); });
        show("main-tab-bar");

        // 4. Each of the four tabs.
        static const char* kTabNames[] = {"home", "pets", "news", "me"};
        for (size_t i = 0; i < 4; ++i) {
            // Looked up anew on each round, because a replaced root controller would leave an
            // older pointer dangling.
            auto* bar = onMain([] { return tabs(); });
            if (!bar) throw StepFailed("the main tab bar went away");
            pf::act::tapTab(*bar, i);
            waitFor("tab " + std::to_string(i), [i] {
                auto* t = tabs();
                // The index alone could change before the tab's screen is up; waiting for
                // isAppeared keeps the picture from being taken too early.
                return t && t->selectedIndex() == i && t->selectedViewController() &&
                       t->selectedViewController()->isAppeared();
            });
            show(std::string("tab-") + kTabNames[i]);
        }

        // 5. The owners list of the pets tab, with the owners' pictures.
        pf::act::tapTab(*onMain([] { return tabs(); }), 1);
        waitFor("the owners", [] {
            auto* list = ownersList();
            // The picture is checked for the first owner alone: it must be set and have an empty
            // name.
            return list && !list->persons.empty() && !pf::ProgressHUD::isVisible() &&
                   list->persons.front()->headImage &&
                   list->persons.front()->headImage->name().empty();
        });
        show("owners");

        // 6. One owner's pet, opened as the chat screen's information page
        // opens it: the owner's pets from "pet/info", the first one pushed.
        auto info = std::make_shared<std::shared_ptr<LDPetInformationModel>>();
        // The reply arrives after this block has returned, so the holder is shared between the
        // callback and the wait below. A reply that comes after a timeout still writes into live
        // memory.
        onMain([info] {
            LDClientServer::sharedInstance().getPetInformationWithOwnerId(
                ownersList()->persons.front()->petId, [info](std::shared_ptr<LDResultModel> r) {
                    // A reply without pet data leaves the holder null, and the wait below then
                    // runs into its time limit.
                    if (auto* d = r->dataAs<std::shared_ptr<LDPetInformationModel>>()) *info = *d;
                });
        });
        // The list must also be non-empty, because the next block takes its front element.
        waitFor("the owner's pets", [info] { return *info && !(*info)->pets.empty(); });
        auto detail = onMain([info] {
            auto screen = std::make_shared<LDPetDetailViewController>();
            screen->setPetData((*info)->pets.front());
            screen->setShowCreated(false);
            ownersList()->navigationController()->pushViewController(screen, true);
            return screen;
        });
        waitFor("the pet's records", [detail] {
            return detail->isAppeared() && !pf::ProgressHUD::isVisible() &&
                   !detail->treatmentRecords.empty();
        });
        show("pet-details");

        // 7. A treatment record with a picture, added on the records tab.
        size_t records = onMain([detail] { return detail->treatmentRecords.size(); });
        // The records tab is tapped first, since || evaluates its left side before looking for the
        // add button.
        if (!pf::act::tapText(onMain([] { return pets(); })->navigationBar(), "诊疗纪录") ||
            !pf::act::tapButton(*onMain([] { return pf::Window::keyWindow(); }), "添加记录")) {
            throw StepFailed("could not open the add-record screen");
        }
        // Read straight after the tap without waiting, so the push must already have put the new
        // screen on top of the stack. The cast gives null if another screen is there.
        auto add = onMain([] {
            return std::dynamic_pointer_cast<LDAddTreatmentRecordViewController>(
                pets()->viewControllers().back());
        });
        if (!add) throw StepFailed("the add-record screen did not open");
        pf::act::type(*add->_recordView, "复诊：伤口愈合良好，拆线。");
        std::string picture = outDir_ + "/picked.png";
        if (!pf::Image::filled({120, 120}, pf::Color::rgb255(230, 160, 90))->writePNG(picture)) {
            throw StepFailed("could not write " + picture);
        }
        pf::act::tap(*add->addButton);
        // The picker is opened by the tap above, so this has to come after it. The exception
        // thrown here travels back through onMain.
        onMain([add, picture] {
            if (!add->_pickerController->pickImageFile(picture)) {
                throw StepFailed("the picker did not take " + picture);
            }
        });
        show("treatment-record-form");
        // The result of the tap is not looked at; a missed button shows as a timeout of the wait
        // below, because no record is added.
        pf::act::tapButton(*onMain([] { return pf::Window::keyWindow(); }), "提交");
        waitFor("the new record and the records' pictures", [detail, records] {
            if (!detail->isAppeared() || pf::ProgressHUD::isVisible() ||
                detail->treatmentRecords.size() != records + 1) {
                return false;
            }
            // Looks at the visible rows. Cells of another type are skipped, a row without image
            // views passes, and one image view still without its picture keeps the wait going.
            for (const auto& cell : detail->treatmentRecordTableView->visibleCells()) {
                auto* row = dynamic_cast<LDTreatmentRecordTableViewCell*>(cell.get());
                if (!row) continue;
                for (const auto& picture : row->imageViews) {
                    if (!picture->image()) return false;
                }
            }
            return true;
        });
        show("treatment-record");
    }

    // This and the three finders below return null until their screen exists, which lets waitFor
    // poll them. They read screen objects, so they are called inside onMain.
    static LDLoginViewController* login() {
        pf::Window* w = pf::Window::keyWindow();
        if (!w) return nullptr;
        auto* vc = dynamic_cast<LDLoginViewController*>(w->rootViewController().get());
        return vc && vc->isAppeared() ? vc : nullptr;
    }

    // The pets tab's navigation stack and the owners list at its bottom.
    static pf::NavigationController* pets() {
        auto* t = tabs();
        // The pets tab is index 1, hence at least two controllers are needed.
        if (!t || t->viewControllers().size() < 2) return nullptr;
        return dynamic_cast<pf::NavigationController*>(t->viewControllers()[1].get());
    }
    static LDPetViewController* ownersList() {
        auto* nav = pets();
        if (!nav || nav->viewControllers().empty()) return nullptr;
        // The front of the stack is its bottom, so the list is found even while a pet's page lies
        // above it.
        return dynamic_cast<LDPetViewController*>(nav->viewControllers().front().get());
    }

    static LDTabBarController* tabs() {
        pf::Window* w = pf::Window::keyWindow();
        if (!w) return nullptr;
        auto* vc = dynamic_cast<LDTabBarController*>(w->rootViewController().get());
        return vc && vc->isAppeared() ? vc : nullptr;
    }

    // Presses the sign-in button of the key window; a missing window or button fails the step.
    void tapSignIn() {
        bool tapped = onMain([] {
            pf::Window* w = pf::Window::keyWindow();
            return w && pf::act::tapButton(*w, "登陆");
        });
        if (!tapped) throw StepFailed("could not tap 登陆");
    }

    bool loggedLine(const std::string& line) {
        std::lock_guard g(mu_);
        for (auto& l : logged_) {
            if (l == line) return true;
        }
        return false;
    }

    // Polls `pred` on the main thread until it holds; a step fails after 20 s.
    void waitFor(const std::string& what, const std::function<bool()>& pred) {
        // The time limit is checked after a failed poll, so a condition that already holds passes
        // at once. The sleep between polls leaves the main thread free to do the work being waited
        // for.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!onMain(pred)) {
            if (std::chrono::steady_clock::now() > deadline)
                throw StepFailed("waited 20 s for " + what);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Unlike waitFor, tests once and fails immediately.
    void expect(const std::string& what, const std::function<bool()>& pred) {
        if (!onMain(pred)) throw StepFailed("expected " + what);
    }

    void show(const std::string& name) {
        // Pictures are numbered by calls of this method, not by the numbered parts of walk(): part
        // 4 takes four of them, 04 to 07.
        ++step_;
        std::string number = std::to_string(step_);
        // Padded to two digits so that names sort in order: 4 gives "04", 11 stays "11".
        if (number.size() < 2) number = "0" + number;
        std::string file = outDir_ + "/" + number + "-" + name + ".png";
        // Picture and dump are made in one main-thread block, so no other main-thread work can
        // change the screen between them.
        std::string dump = onMain([&] {
            pf::Window* w = pf::Window::keyWindow();
            if (!w || !pf::writeViewPNG(*w, file)) throw StepFailed("could not write " + file);
            return pf::dumpScreen(w);
        });
        std::printf("=== step %d: %s (%s)\n%s\n", step_, name.c_str(), file.c_str(), dump.c_str());
        std::fflush(stdout);
    }

    std::string outDir_;
    int step_ = 0;
    // Guards logged_, which the log sink fills and loggedLine reads.
    std::mutex mu_;
    std::vector<std::string> logged_;
};

}  // namespace

// Blocks until the walk ends, so it must not be called on the main thread, whose loop has to keep
// running to serve onMain. Returns 0 when the walk completed and 1 when a step failed.
int runDemoWalk(const std::string& outDir) {
    return Walk(outDir).run();
}
