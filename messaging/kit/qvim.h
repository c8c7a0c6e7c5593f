#pragma once
// The messaging kit's entry object: one per process. The application
// initialises it with its messaging app key once at start-up and connects it
// with the token its server hands out.
//
// Until the messaging library stands, connecting keeps the token and
// reports success (with no user id) on a global queue, as the library will
// report its outcome; nothing reaches the messaging cloud yet.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QVIM {
  public:
    using SuccessBlock = std::function<void(const std::string& userId)>;
    using ErrorBlock = std::function<void(int status)>;
    using TokenIncorrectBlock = std::function<void()>;

    static QVIM& sharedQVIM();
    QVIM(const QVIM&) = delete;
    QVIM& operator=(const QVIM&) = delete;

    void initWithAppKey(const std::string& appKey);
    // Returns at once; the outcome arrives later through the callback that
    // matches it (a callback not given is skipped).
    void connectWithToken(const std::string& token, SuccessBlock success, ErrorBlock error,
                          TokenIncorrectBlock tokenIncorrect);

    // The app key given at start-up; none before.
    std::optional<std::string> appKey() const;
    // Every token connected with, oldest first.
    std::vector<std::string> connectTokens() const;
    // Back to the state before initWithAppKey (tests).
    void reset();

  private:
    QVIM() = default;

    mutable std::mutex mu_;
    std::optional<std::string> appKey_;
    std::vector<std::string> tokens_;
};
