// An owners reply of 10,000 owners: made into LDPetModel objects as the
// owners list operation does (parse, then one model per element), against the
// bare JSON parse of the same bytes.
#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "app/core/models/ld_record_models.h"
#include "platform/foundation/log.h"

namespace {

using nlohmann::json;

const std::string& ownersReply() {
    static const std::string bytes = [] {
        const char* names[] = {"张伟", "王芳", "李娜", "刘洋", "陈静", "杨磊", "赵敏", "黄强"};
        json owners = json::array();
        for (int i = 0; i < 10000; ++i) {
            std::string n = std::to_string(20000 + i);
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
        return json{{"errorCode", 0}, {"result", owners}}.dump();
    }();
    return bytes;
}

void BM_BareParse(benchmark::State& state) {
    const std::string& bytes = ownersReply();
    for (auto _ : state) {
        json reply = json::parse(bytes);
        benchmark::DoNotOptimize(reply);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond);

void BM_ModelFill(benchmark::State& state) {
    const std::string& bytes = ownersReply();
    // The per-property "key = ..." lines go nowhere here; their cost stays.
    pf::setLogSink([](const std::string&) {});
    for (auto _ : state) {
        json reply = json::parse(bytes);
        LDPetModelList list;
        const json& result = reply["result"];
        list.reserve(result.size());
        for (const json& element : result) list.push_back(LDPetModel::initWithDictionary(element));
        benchmark::DoNotOptimize(list);
    }
    pf::setLogSink(nullptr);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ModelFill)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
