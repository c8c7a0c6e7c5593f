// An owners reply of 10,000 owners: made into LDPetModel objects as the
// owners list operation does (parse, then one model per element, every
// "key = ..." console line written to a file in place of the console),
// against the bare JSON parse of the same bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <string>

#include <nlohmann/json.hpp>

#include "app/core/models/ld_record_models.h"
#include "platform/foundation/log.h"

namespace {

using nlohmann::json;

const std::string& ownersReply() {
    // Built on the first call and then shared, so both benchmarks parse identical bytes. They
    // fetch it before their loops, which keeps the building out of the timing.
    static const std::string bytes = [] {
        const char* names[] = {"张伟", "王芳", "李娜", "刘洋", "陈静", "杨磊", "赵敏", "黄强"};
        json owners = json::array();
        for (int i = 0; i < 10000; ++i) {
            std::string n = std::to_string(20000 + i);
            // Values follow from the index alone, so each run gets the same reply. For i = 15 the
            // id is 20015, the name is entry 7, the contact entry 2 (18 % 8), and
            // hospitalized_number and remark are both filled. Elsewhere hospitalized_number is
            // empty in four of five owners and remark is null in two of three, which mixes texts,
            // empty texts and nulls.
            owners.push_back({{"id", 20000 + i},
                              {"doctorId", 1001},
                              {"name", names[i % 8]},
                              {"gender", i % 2 ? "女" : "男"},
                              {"address", "北京市朝阳区建国路" + std::to_string(i % 300) + "号"},
                              {"archives_number", "DA-" + n},
                              {"avatar", "http://127.0.0.1:40123/pictures/" + n + "a1b2c3d4.jpg"},
                              {"bed_number", ""},
                              {"cellphone", "139" + std::to_string(10000000 + i)},
                              {"contact", names[(i + 3) % 8]},
                              {"contact_address", "北京市海淀区中关村大街1号"},
                              {"contact_number", "138" + std::to_string(20000000 + i)},
                              {"createTime", "2024-03-01 10:00:00"},
                              {"customerid", 90000 + i},
                              {"diagTime", "2024-03-11 09:30:00"},
                              {"hospitalized_number", i % 5 ? json("") : json("ZY-" + n)},
                              {"identification", nullptr},
                              {"occupation", "教师"},
                              {"origin", "微信"},
                              {"outpatient_number", "MZ-" + n},
                              {"remark", i % 3 ? json(nullptr) : json("过敏体质，注意用药")},
                              {"token", ""},
                              {"wxId", "owner_" + n}});
        }
        // Each inner pair begins with a string, so the JSON library makes an object of the list
        // and not an array.
        return json{{"errorCode", 0}, {"result", owners}}.dump();
    }();
    return bytes;
}

void BM_BareParse(benchmark::State& state) {
    const std::string& bytes = ownersReply();
    for (auto _ : state) {
        json reply = json::parse(bytes);
        // Keeps the compiler from dropping the unused result. The reply is destroyed at the end of
        // each round, so freeing it is part of the measured time.
        benchmark::DoNotOptimize(reply);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond);

// Standard error goes to a file of its own while it lives.
class ConsoleToFile {
  public:
    ConsoleToFile() {
        path_ = std::filesystem::temp_directory_path() /
                ("pemo-owners-bench-" + std::to_string(getpid()) + ".log");
        // Text still buffered belongs to the real console, so it is flushed before descriptor 2 is
        // redirected. The process id in the name keeps simultaneous runs apart.
        fflush(stderr);
        saved_ = dup(2);
        fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd_, 2);
    }
    ~ConsoleToFile() {
        // Flushed while descriptor 2 still points at the file; after the dup2 the remaining text
        // would land on the console.
        fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        close(fd_);
        std::filesystem::remove(path_);
    }
    void Truncate() {
        fflush(stderr);
        // ftruncate leaves the file offset alone, so without the seek the next write would leave a
        // gap of zeros and Size() would keep growing. dup2 made descriptor 2 share its offset with
        // fd_, so one seek moves both.
        if (ftruncate(fd_, 0) == 0) lseek(fd_, 0, SEEK_SET);
    }
    off_t Size() const { return lseek(fd_, 0, SEEK_CUR); }

  private:
    std::filesystem::path path_;
    int saved_ = -1;
    int fd_ = -1;
};

void BM_ModelFill(benchmark::State& state) {
    const std::string& bytes = ownersReply();
    ConsoleToFile console;
    off_t written = 0;
    for (auto _ : state) {
        json reply = json::parse(bytes);
        LDPetModelList list;
        {
            // As the owners list operation does: the list's lines leave together.
            pf::LogBatch lines;
            // The batch ends with this inner block, so its destructor runs inside the timed part
            // and before the console's size is read.
            const json& result = reply["result"];
            list.reserve(result.size());
            for (const json& element : result) {
                list.push_back(LDPetModel::initWithDictionary(element));
            }
        }
        benchmark::DoNotOptimize(list);
        // Measuring and emptying the file is not the operation's work. Emptying it each round also
        // keeps it from growing with the number of iterations.
        state.PauseTiming();
        written = console.Size();
        console.Truncate();
        state.ResumeTiming();
    }
    // The bytes of the last iteration, not a sum over all of them.
    state.counters["console_bytes"] = static_cast<double>(written);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ModelFill)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
