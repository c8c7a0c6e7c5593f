#pragma once
// An HTTP server that answers one request as a test scripts it: the answer's
// first bytes at once, then the connection closed, or held with the rest
// dripping one byte every 20 seconds, until the test ends it.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/raw_server.h"

namespace nettest {

class AnswerServer {
  public:
    enum class Then { Close, Drip };

    // Reads the request up to `requestEnd` before it answers.
    AnswerServer(std::string requestEnd, std::string answer, Then then, std::string drip = "")
        : thread_([this, requestEnd = std::move(requestEnd), answer = std::move(answer), then,
                   drip = std::move(drip)] {
              int fd = server_.accept();
              if (fd < 0 || !pf::test::RawServer::readUntil(fd, requestEnd)) return;
              pf::test::RawServer::sendAll(fd, answer);
              if (then == Then::Close) {
                  server_.close(fd);
                  return;
              }
              std::unique_lock hold(mu_);
              for (char c : drip) {
                  if (stopCv_.wait_for(hold, std::chrono::seconds(20), [&] { return stopped_; })) {
                      return;
                  }
                  pf::test::RawServer::sendAll(fd, std::string(1, c));
              }
              stopCv_.wait(hold, [&] { return stopped_; });
          }) {}

    ~AnswerServer() {
        {
            std::lock_guard hold(mu_);
            stopped_ = true;
        }
        stopCv_.notify_all();
        thread_.join();
    }
    AnswerServer(const AnswerServer&) = delete;
    AnswerServer& operator=(const AnswerServer&) = delete;

    int port() const { return server_.port(); }

  private:
    pf::test::RawServer server_;
    std::mutex mu_;
    std::condition_variable stopCv_;
    bool stopped_ = false;
    std::thread thread_;  // last: it starts once the rest is in place
};

}  // namespace nettest
