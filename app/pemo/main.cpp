// The application: binds the main thread, launches the application delegate
// and runs the main loop until SIGINT or SIGTERM (or, with --demo DIR, until
// the demo walk has ended; its result is the exit status).
//
// --shortcut TYPE does what choosing the home-screen shortcut TYPE does on
// the phone: a program of the same home that runs gets the shortcut and this
// one ends at once; otherwise the program launches through that shortcut.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "app/core/common/ld_tally_helper.h"
#include "app/pemo/app_delegate.h"
#include "app/pemo/demo_walk.h"
#include "app/pemo/modules.h"
#include "platform/device/shortcuts.h"
#include "platform/foundation/application.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/notification_center.h"

namespace {

constexpr const char* kUsage =
    "usage: pemo [--demo OUTDIR] [--shortcut TYPE]\n"
    "  --demo OUTDIR  walk the application as a person would, a picture per step in OUTDIR\n"
    "  --shortcut TYPE  hand a home-screen shortcut to the running program, or launch through it\n"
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
    // Shortcuts chosen from now on reach this program.
    if (!AppDelegate::receiveShortcutsFromTheLauncher(delegate)) {
        std::fprintf(stderr, "pemo: home-screen shortcuts cannot reach this program\n");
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
    AppDelegate::stopReceivingShortcuts();
    pf::Application::shared().terminate();
    // The outside services' threads may still run; leave without tearing
    // down what they use.
    std::fflush(nullptr);
    std::_Exit(status);
}
