// A demo pet owner who answers the doctor: signs in to the messaging cloud
// with the token the application server hands out for the owner, then
// answers each text it receives with a reply of its own.
//
//   pemo_owner <home folder> <application server url> <navigation url> <app key> <owner id>
//
// Reports on standard output: "connected <user id>", "error <code>",
// "token_incorrect", "no_token", "heard <from> <conversation type> <text>" per
// message received and "replied <to> <text>" per answer. A line "quit" on
// standard input ends it; so does the launcher's signal.
#include <httplib.h>

#include <unistd.h>
#include <cstdio>

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "messaging/core/net/navigation.h"
#include "messaging/lib/content/qv_chat_messages.h"
#include "messaging/lib/qv_im_client.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"

namespace {

std::mutex gOut;

void say(const std::string& line) {
    std::lock_guard hold(gOut);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The owner's token from the application server; empty when there is none.
std::string fetchToken(const std::string& serverUrl, const std::string& ownerId) {
    httplib::Client http(serverUrl);
    http.set_connection_timeout(5);
    http.set_read_timeout(10);
    nlohmann::json body = {{"ownerId", ownerId}};
    auto res = http.Post("/App/im/ownerToken", body.dump(), "application/json");
    if (!res || res->status != 200) return {};
    auto reply = nlohmann::json::parse(res->body, nullptr, false);
    if (!reply.is_object() || reply.value("errorCode", -1) != 0) return {};
    auto token = reply.find("result");
    return token != reply.end() && token->is_string() ? token->get<std::string>() : std::string();
}

std::string answerTo(const std::string& text) {
    static const char* const kAnswers[] = {
        "好的，医生，我记下了。",
        "谢谢医生！它今天精神好多了。",
        "明白了，我会按时喂药的。",
    };
    static size_t next = 0;
    return std::string(kAnswers[next++ % 3]) + "（您说：" + text + "）";
}

class Answerer : public QVIMClientReceiveMessageDelegate {
  public:
    void onReceived(const QVMessagePtr& message, int32_t, const std::any&) override {
        auto text = std::dynamic_pointer_cast<QVTextMessage>(message->content);
        say("heard " + message->senderUserId.value_or("-") + " " +
            std::to_string(message->conversationType) + " " +
            (text ? text->content.value_or("") : std::string("-")));
        if (!text || !message->senderUserId || message->conversationType != 1) return;
        std::string to = *message->senderUserId;
        std::string reply = answerTo(text->content.value_or(""));
        pf::mainQueue().async([to, reply] {
            QVIMClient::sharedQVIMClient().sendMessage(
                1, to, QVTextMessage::messageWithContent(reply), std::nullopt,
                [to, reply](int64_t) { say("replied " + to + " " + reply); },
                [](int32_t code, int64_t) { say("reply_error " + std::to_string(code)); });
        });
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr,
                     "usage: %s <home> <application server url> <navigation url> <app key> "
                     "<owner id>\n",
                     argv[0]);
        return 2;
    }
    pf::bindMainThread();
    ::setenv("PEMO_HOME", argv[1], 1);
    pf::resetPaths();
    pf::UserDefaults::resetStandard();
    std::string token = fetchToken(argv[2], argv[5]);
    if (token.empty()) {
        say("no_token");
        return 1;
    }
    SetNaviAddress(argv[3]);
    QVIMClient& client = QVIMClient::sharedQVIMClient();
    client.init(std::string(argv[4]));
    client.setReceiveMessageDelegate(std::make_shared<Answerer>(), {});
    client.connectWithToken(
        token, [](const std::string& user) { say("connected " + user); },
        [](int32_t code) { say("error " + std::to_string(code)); },
        [] {
            say("token_incorrect");
            std::exit(1);
        });
    std::thread([] {
        std::string line;
        while (std::getline(std::cin, line)) {
            // The engine's threads run to the end of the process.
            if (line == "quit") ::_exit(0);
        }
    }).detach();
    pf::runMainLoop();
    return 0;
}
