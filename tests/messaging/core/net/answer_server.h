#pragma once
// An HTTP server that answers one request as a test scripts it: the answer's
// first bytes at once, then the connection closed, or held with the rest
// dripping one byte every 20 seconds, or one byte each time the test asks,
// until the test ends it.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/raw_server.h"

namespace nettest {

class AnswerServer {
  public:
    enum class Then { Close, Drip, OnCue };

    // Reads the request up to `requestEnd` before it answers.
    AnswerServer(std::string requestEnd, std::string answer, Then then, std::string drip = "")
        : thread_([this, requestEnd = std::move(requestEnd), answer = std::move(answer), then,
                   drip = std::move(drip)] {
              int fd = server_.accept(kPatience);
              if (fd < 0 || !pf::test::RawServer::readUntil(fd, requestEnd, nullptr, kPatience))
                  return;
              pf::test::RawServer::sendAll(fd, answer);
              if (then == Then::Close) server_.close(fd);
              std::unique_lock hold(mu_);
              answered_ = true;
              cv_.notify_all();
              if (then == Then::Close) return;
              for (char c : drip) {
                  const bool stopped =
                      then == Then::Drip
                          ? cv_.wait_for(hold, std::chrono::seconds(20), [&] { return stopped_; })
                          : (cv_.wait(hold, [&] { return stopped_ || cued_ > sent_; }), stopped_);
                  if (stopped) return;
                  pf::test::RawServer::sendAll(fd, std::string(1, c));
                  ++sent_;
                  cv_.notify_all();
              }
              cv_.wait(hold, [&] { return stopped_; });
          }) {}

    ~AnswerServer() {
        {
            std::lock_guard hold(mu_);
            stopped_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    AnswerServer(const AnswerServer&) = delete;
    AnswerServer& operator=(const AnswerServer&) = delete;

    int port() const { return server_.port(); }

    // True once the whole request was read and the answer's first bytes
    // sent, within a generous real-time bound.
    bool WaitAnswered() {
        std::unique_lock hold(mu_);
        return cv_.wait_for(hold, kPatience, [&] { return answered_; });
    }
    // With OnCue: sends the next byte of the drip, and returns once it is
    // sent; false when none was sent.
    bool SendNext() {
        std::unique_lock hold(mu_);
        const size_t before = sent_;
        ++cued_;
        cv_.notify_all();
        return cv_.wait_for(hold, kPatience, [&] { return sent_ > before; });
    }

  private:
    static constexpr std::chrono::seconds kPatience{60};

    pf::test::RawServer server_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool stopped_ = false;
    bool answered_ = false;
    size_t cued_ = 0;
    size_t sent_ = 0;
    std::thread thread_;  // last: it starts once the rest is in place
};

}  // namespace nettest
