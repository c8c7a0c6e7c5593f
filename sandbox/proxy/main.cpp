// The cutting proxy as a program, for trying a client against broken
// connections by hand:
//
//   cutting_proxy --target 127.0.0.1:9000 [--listen 0] [--seed 1]
//                 [--bytes 1-4096] [--time 200-800] [--by-bytes 0.5]
//                 [--reset 0.5] [--cuts -1]
//
// Prints "listening <port>", then one line per cut; ends on end of input.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "sandbox/proxy/cutting_proxy.h"

namespace {

// "200-800" gives 200 and 800, and a single "500" gives 500 for both. "800-200" fails the order
// check, and "-5" fails because the text before the dash is empty and stoll throws.
bool Range(const std::string& text, int64_t& low, int64_t& high) {
    size_t dash = text.find('-');
    try {
        low = std::stoll(text.substr(0, dash));
        high = dash == std::string::npos ? low : std::stoll(text.substr(dash + 1));
    } catch (const std::exception&) {
        return false;
    }
    return low >= 0 && low <= high;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: cutting_proxy --target HOST:PORT [--listen PORT] [--seed N]\n"
                 "       [--bytes MIN-MAX] [--time MIN-MAX (ms)] [--by-bytes SHARE]\n"
                 "       [--reset SHARE] [--cuts N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    sandbox::proxy::RandomCuts cuts;
    std::string host;
    int targetPort = 0, listenPort = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i], value = argv[i + 1];
        int64_t low = 0, high = 0;
        try {
            if (key == "--target") {
                // Splits at the last colon. Only the shape is checked here; the target is first
                // contacted when a client connects.
                size_t colon = value.rfind(':');
                if (colon == std::string::npos) return Usage();
                host = value.substr(0, colon);
                targetPort = std::stoi(value.substr(colon + 1));
            } else if (key == "--listen") {
                listenPort = std::stoi(value);
            } else if (key == "--seed") {
                cuts.seed = std::stoull(value);
            } else if (key == "--bytes" && Range(value, low, high)) {
                cuts.minBytes = static_cast<uint64_t>(low);
                cuts.maxBytes = static_cast<uint64_t>(high);
            } else if (key == "--time" && Range(value, low, high)) {
                cuts.minTime = std::chrono::milliseconds(low);
                cuts.maxTime = std::chrono::milliseconds(high);
            } else if (key == "--by-bytes") {
                cuts.byBytesShare = std::stod(value);
            } else if (key == "--reset") {
                cuts.resetShare = std::stod(value);
            } else if (key == "--cuts") {
                cuts.maxCuts = std::stoi(value);
            } else {
                // Reached by an unknown key, and also by --bytes or --time with a bad range, since
                // Range is part of their conditions.
                return Usage();
            }
        } catch (const std::exception&) {
            // The std::sto... calls throw on text that is no number or does not fit the type.
            return Usage();
        }
    }
    if (host.empty() || targetPort <= 0 || targetPort > 65535) return Usage();

    sandbox::proxy::CuttingProxy proxy;
    // Set before Start, so the first connection already draws from the seeded plans.
    proxy.SetRandomCuts(cuts);
    if (!proxy.Start(host, targetPort, listenPort)) {
        std::fprintf(stderr, "cutting_proxy: cannot listen\n");
        return 1;
    }
    std::printf("listening %d\n", proxy.port());
    // Output to a pipe is buffered, so without the flush a launcher could wait in vain for the
    // port, which it cannot know beforehand with --listen 0.
    std::fflush(stdout);
    // Cuts are reported as they happen, from a thread of their own.
    std::atomic<bool> done{false};
    std::thread reporter([&] {
        size_t shown = 0;
        while (!done) {
            // A copy, so printing does not hold the proxy's lock. The list only grows, which lets
            // shown mark the first cut not yet printed: with 3 shown and 5 recorded, entries 3 and
            // 4 follow.
            auto all = proxy.cuts();
            for (; shown < all.size(); ++shown) {
                std::printf("%s\n", sandbox::proxy::Describe(all[shown]).c_str());
                std::fflush(stdout);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::string line;
    // Input lines are thrown away; only the end of input matters.
    while (std::getline(std::cin, line)) {
    }
    // The reporter ends before Stop, so the closes that Stop forces on open connections are not
    // printed as cuts.
    done = true;
    reporter.join();
    proxy.Stop();
    return 0;
}
