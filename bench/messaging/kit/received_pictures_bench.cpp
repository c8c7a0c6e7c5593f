// A peer's image messages arriving in an open chat: five in a row, each
// through the library's receive path (its thumbnail decoded for the row) to
// the chat screen, which shows them. What the receiving program holds at its
// peak meanwhile, beside the same with five thumbnails as a sender makes
// them (240 x 240, the baseline in the same run):
//   flat_8000:  an honest 8000 x 8000 JPEG, one grey all over, progressive
//               with its colour whole (751 KB);
//   photo_8000: an honest 8000 x 8000 smooth photo, progressive, its colour
//               halved (4:2:0);
//   sent_240:   a 240 x 240 photo as a sender writes its thumbnail.
// Counters: peak_heap_MiB, the most the heap in use grew (sampled every
// millisecond); peak_rss_MiB, the most the process's resident memory grew
// (its high-water mark, reset before each round); decode_work_MiB, the most
// the decodes held from the shared working budget; and the time of a round.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/ratios.h"
#include "bench/support/resident.h"
#include "messaging/kit/chat/qv_conversation_view_controller.h"
#include "messaging/kit/entry/qvim.h"
#include "messaging/lib/qv_im_client.h"
#include "messaging/lib/qv_utilities.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/paths.h"
#include "platform/media/image.h"
#include "tests/messaging/lib/client/fake_core.h"
#include "tests/support/hostile_pictures.h"

namespace {

constexpr int kMessages = 5;

// The resident high-water mark, which writing 5 to clear_refs sets to what
// is resident now.
long highWaterKiB() {
    long kib = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            if (std::sscanf(line, "VmHWM: %ld", &kib) == 1) break;
        }
        std::fclose(f);
    }
    return kib;
}
void resetHighWater() {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

struct Thumbnail {
    const char* name;
    std::vector<uint8_t> (*make)();
};
const Thumbnail kThumbnails[] = {
    {"flat_8000",
     [] {
         return pf::test::honestJpeg(8000, 8000, true, pf::test::JpegScript::LibjpegProgressive,
                                     /*flat=*/true);
     }},
    {"photo_8000",
     [] {
         return pf::test::honestJpeg(8000, 8000, false, pf::test::JpegScript::LibjpegProgressive);
     }},
    {"sent_240",
     [] { return pf::test::honestJpeg(240, 240, false, pf::test::JpegScript::Baseline); }},
};

// The message bodies, made once.
const std::string& bodyOf(size_t index) {
    static std::vector<std::string> bodies(std::size(kThumbnails));
    std::string& body = bodies[index];
    if (body.empty()) {
        body = nlohmann::json{{"content",
                               QVUtilities::base64EncodedStringFrom(kThumbnails[index].make())},
                              {"imageUri", "http://127.0.0.1:1/picture.jpg"}}
                   .dump();
    }
    return body;
}

CMessageInfo received(const std::string& body, int64_t id) {
    CMessageInfo r;
    r.targetId.Assign("bob");
    r.senderUserId.Assign("bob");
    r.objectName.Assign("QV:ImgMsg");
    r.content.Assign(body);
    r.conversationType = 1;
    r.messageId = id;
    r.messageDirection = 1;
    r.sentStatus = 30;
    r.sentTime = r.receivedTime = 1'700'000'000'000 + id;
    return r;
}

// The kit on a library client over the scripted engine gate.
struct Receiver {
    Receiver() {
        static const std::filesystem::path home = [] {
            auto folder = std::filesystem::temp_directory_path() /
                          ("pemo-bench-" + std::to_string(::getpid()));
            std::filesystem::create_directories(folder);
            ::setenv("PEMO_HOME", folder.c_str(), 1);
            pf::resetPaths();
            return folder;
        }();
        client = std::make_shared<QVIMClient>(core);
        QVIM::sharedQVIM().useIMClient(client);
        QVIM::sharedQVIM().initWithAppKey("bench-key");
        screen = std::make_shared<QVConversationViewController>(1, "bob");
        screen->view();
        screen->viewWillAppear(false);
        screen->viewDidAppear(false);
        pf::drainMainQueue();
    }
    ~Receiver() {
        screen->viewWillDisappear(false);
        screen.reset();
        QVIM::sharedQVIM().useIMClient(nullptr);
        client.reset();
        pf::drainMainQueue();
    }
    // Five arrive, the last of the batch last; the screen shows them.
    bool receive(const std::string& body) {
        for (int i = 0; i < kMessages; ++i)
            client->qvListener()->OnAnswer(received(body, 100 + i), kMessages - 1 - i);
        pf::drainMainQueue();
        auto& list = *screen->conversationMessageCollectionView;
        list.layoutIfNeeded();
        return list.numberOfItemsInSection(0) == kMessages;
    }

    FakeCore core;
    std::shared_ptr<QVIMClient> client;
    std::shared_ptr<QVConversationViewController> screen;
};

void BM_ReceiveFive(benchmark::State& state) {
    const size_t index = static_cast<size_t>(state.range(0));
    const std::string& body = bodyOf(index);
    double heapPeak = 0, rssPeak = 0, workPeak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto receiver = std::make_unique<Receiver>();
        pf::DecodeWork::resetPeak();
        resetHighWater();
        const long rssBefore = highWaterKiB();
        state.ResumeTiming();
        bench_support::PeakHeapGrowth heap;
        const bool shown = receiver->receive(body);
        heapPeak = std::max(heapPeak, heap.stopMiB());
        rssPeak = std::max(rssPeak, (highWaterKiB() - rssBefore) / 1024.0);
        workPeak = std::max(workPeak, pf::DecodeWork::peakBytes() / double(1 << 20));
        state.PauseTiming();
        receiver.reset();
        state.ResumeTiming();
        if (!shown) {
            state.SkipWithError("the five rows did not show");
            break;
        }
    }
    state.counters["peak_heap_MiB"] = heapPeak;
    state.counters["peak_rss_MiB"] = rssPeak;
    state.counters["decode_work_MiB"] = workPeak;
    state.SetLabel(std::string(kThumbnails[index].name) + ", " +
                   std::to_string(bodyOf(index).size() / 1024) + " KB a message");
}
BENCHMARK(BM_ReceiveFive)
    ->ArgName("thumbnail")
    ->DenseRange(0, static_cast<int>(std::size(kThumbnails)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    std::vector<bench_support::Comparison> comparisons;
    for (size_t i = 0; i + 1 < std::size(kThumbnails); ++i) {
        comparisons.push_back(
            {"BM_ReceiveFive/thumbnail:" + std::to_string(i) + "/iterations:3/real_time",
             "BM_ReceiveFive/thumbnail:" + std::to_string(std::size(kThumbnails) - 1) +
                 "/iterations:3/real_time",
             std::string(kThumbnails[i].name) + " / sent_240, five received"});
    }
    return bench_support::RunWithRatios(argc, argv, std::move(comparisons));
}
