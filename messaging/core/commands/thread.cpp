#include "messaging/core/commands/thread.h"

#include <future>
#include <system_error>

int32_t CThread::Start() {
    // The body may delete the object, so it waits until Start is done with it.
    std::promise<void> go;
    std::shared_future<void> ready = go.get_future().share();
    try {
        std::thread worker([this, ready] {
            ready.wait();
            Run();
            OnFinished();
        });
        threadId_ = worker.get_id();
        startResult_ = 0;
        worker.detach();
    } catch (const std::system_error& e) {
        startResult_ = e.code().value() != 0 ? e.code().value() : -1;
        return startResult_;
    }
    int32_t result = startResult_;
    go.set_value();
    return result;
}
