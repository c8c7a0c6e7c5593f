// The application: binds the main thread, launches the application delegate
// and runs the main loop until SIGINT or SIGTERM (or, with --demo DIR, until
// the demo walk has ended; its result is the exit status).
//
// --shortcut TYPE does what choosing the home-screen shortcut TYPE does on
// the phone: a program of the same home that runs gets the shortcut and this
// one ends at once; otherwise the program launches through that shortcut.
//
// With --screen [PORT] a person uses it by hand in a browser on this machine.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "app/core/common/ld_services.h"
#include "app/core/common/ld_tally_helper.h"
#include "app/demo/demo_walk.h"
#include "app/pemo/app_delegate.h"
#include "app/pemo/modules.h"
#include "platform/device/address_book.h"
#include "platform/device/local_notification_banner.h"
#include "platform/device/location.h"
#include "platform/device/shortcuts.h"
#include "platform/device/url_opening.h"
#include "platform/foundation/application.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/notification_center.h"
#include "platform/screen/screen_server.h"

namespace {

constexpr const char* kUsage =
    "usage: pemo [--demo OUTDIR] [--shortcut TYPE] [--screen [PORT]]\n"
    "  --demo OUTDIR  walk the application as a person would, a picture per step in OUTDIR\n"
    "  --shortcut TYPE  hand a home-screen shortcut to the running program, or launch through it\n"
    "  --screen [PORT] serve the screen to a browser on 127.0.0.1 (port 0: any free one)\n"
    "  --help         show this text\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

void forwardLifeCycle(const std::shared_ptr<AppDelegate>& delegate) {
    auto& center = pf::NotificationCenter::defaultCenter();
    auto on = [&center, delegate](const char* name,
                                  void (AppDelegate::*handler)(pf::Application&)) {
        center.addObserver(name, nullptr, [delegate, handler](const pf::Notification&) {
            ((*delegate).*handler)(pf::Application::shared());
        });
    };
    on(pf::kApplicationWillResignActiveNotification, &AppDelegate::applicationWillResignActive);
    on(pf::kApplicationDidEnterBackgroundNotification, &AppDelegate::applicationDidEnterBackground);
    on(pf::kApplicationWillEnterForegroundNotification,
       &AppDelegate::applicationWillEnterForeground);
    on(pf::kApplicationDidBecomeActiveNotification, &AppDelegate::applicationDidBecomeActive);
    on(pf::kApplicationWillTerminateNotification, &AppDelegate::applicationWillTerminate);
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> demoDir;
    std::optional<std::string> shortcut;
    std::optional<int> screenPort;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--demo" && i + 1 < argc) {
            demoDir = argv[++i];
        } else if (a == "--shortcut" && i + 1 < argc) {
            shortcut = argv[++i];
        } else if (a == "--screen") {
            screenPort = 0;
            if (i + 1 < argc && argv[i + 1][0] != '-') {
                char* end = nullptr;
                long port = std::strtol(argv[++i], &end, 10);
                if (*end != '\0' || port < 0 || port > 65535) return usage();
                screenPort = static_cast<int>(port);
            }
        } else {
            return usage();
        }
    }
    if (shortcut && pf::HomeScreenShortcuts::deliverToRunningProgram(*shortcut)) {
        std::printf("pemo: shortcut \"%s\" handed to the running program\n", shortcut->c_str());
        return 0;
    }

    // Blocked before any thread starts, so only the waiter below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    pf::bindMainThread();

    LDTallyHelper::installScreenHook();
    assembleModules();
    auto delegate = std::make_shared<AppDelegate>();
    forwardLifeCycle(delegate);
    std::optional<pf::LaunchOptions> launchOptions;
    if (shortcut) launchOptions = AppDelegate::launchOptionsWithShortcut(*shortcut);
    pf::DispatchQueue::main().async([delegate, launchOptions] {
        delegate->application(pf::Application::shared(), launchOptions);
    });
    // Reminders kept from earlier launches fire from now on, after the launch.
    pf::deliverLocalNotificationsTo([delegate](const pf::LocalNotification& notification) {
        delegate->application(pf::Application::shared(), notification);
    });
    // A number or a mail address the application opens shows what the phone shows.
    pf::openURLsAsThePhoneDoes();
    // Shortcuts chosen from now on reach this program.
    if (!AppDelegate::receiveShortcutsFromTheLauncher(delegate)) {
        std::fprintf(stderr, "pemo: home-screen shortcuts cannot reach this program\n");
    }

    // The sandbox's surroundings, when it names them: where the device is and
    // what lies around it.
    if (auto geocoder = LDServices::baseAddress("geocoder")) {
        pf::LocationServices::useService(*geocoder);
    }

    // The address book the environment names, read meanwhile off this thread.
    pf::AddressBook::readContactsFromEnvironment();

    pf::ScreenServer screen;
    if (screenPort) {
        screen.setShortcutHandler([delegate](const pf::ShortcutItem& item) {
            delegate->application(pf::Application::shared(), item, [](bool) {});
        });
        if (!screen.start(*screenPort)) {
            std::fprintf(stderr, "pemo: cannot serve the screen on 127.0.0.1:%d\n", *screenPort);
            return 1;
        }
        std::printf("screen: %s\n", screen.address().c_str());
        std::fflush(stdout);
    }

    std::thread([stopSignals] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        pf::stopMainLoop();
    }).detach();

    int status = 0;
    std::thread person;
    if (demoDir) {
        person = std::thread([&status, dir = *demoDir] {
            status = runDemoWalk(dir);
            pf::stopMainLoop();
        });
    }
    pf::runMainLoop();
    if (person.joinable()) person.join();
    screen.stop();
    AppDelegate::stopReceivingShortcuts();
    pf::Application::shared().terminate();
    // The outside services' threads may still run; leave without tearing
    // down what they use.
    std::fflush(nullptr);
    std::_Exit(status);
}
