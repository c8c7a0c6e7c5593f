// A second client of the engine in a process of its own, driven line by line
// on standard input; it reports on standard output. The connection layer is
// one per process, so two users need two processes.
//
//   init <app key> <home folder> <navigation url>
//   type <object name> <flag>          registers a content type
//   connect <token>                    -> "connected <code> <user id>"
//   send <target> <type> <kind> <content...>
//                                      stores the message as sending, sends it
//                                      -> "ack <message id> <status>"
//   disconnect                         -> "disconnected"
//   count                              -> "count <received>"
//   quiet                              received messages are counted, not told
//   await <n>                          -> "reached <n>" once n have been received
//   quit
// Every received message -> "recv <left> <id> <from> <sent time> <content>"
// (until "quiet").
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include "messaging/core/base/listeners.h"
#include "messaging/core/net/navigation.h"
#include "messaging/core/qvnet_client.h"
#include "messaging/core/store/message_store.h"

namespace {

std::mutex g_out;

void Say(const std::string& line) {
    std::lock_guard hold(g_out);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class Receiver : public MessageListener {
  public:
    void OnAnswer(const CMessageInfo& m, int32_t left) override {
        const int64_t now = ++count;
        if (!quiet) {
            Say("recv " + std::to_string(left) + " " + std::to_string(m.messageId) + " " +
                std::string(m.senderUserId.View()) + " " + std::to_string(m.sentTime) + " " +
                std::string(m.content.View()));
        }
        Reached(now);
    }
    // "reached <n>" once the count gets there (at once when it has).
    void Await(int64_t n) {
        awaited = n;
        Reached(count.load());
    }
    std::atomic<int64_t> count{0};
    std::atomic<bool> quiet{false};

  private:
    void Reached(int64_t now) {
        int64_t wanted = awaited.load();
        if (wanted > 0 && now >= wanted && awaited.compare_exchange_strong(wanted, 0)) {
            Say("reached " + std::to_string(wanted));
        }
    }
    std::atomic<int64_t> awaited{0};
};

class Connected : public ConnectAckListener {
  public:
    void OnAnswer(int32_t status, const char* text) override {
        Say("connected " + std::to_string(status) + " " + (text ? text : ""));
    }
};

class Acked : public PublishAckListener {
  public:
    explicit Acked(int64_t id) : id_(id) {}
    void OnAnswer(int32_t status) override {
        Say("ack " + std::to_string(id_) + " " + std::to_string(status));
        delete this;
    }

  private:
    int64_t id_;
};

}  // namespace

int main() {
    CMessageStore store;
    QVnetClient client(&store);
    Receiver receiver;
    Connected connected;
    client.SetMessageListener(&receiver);

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string op;
        in >> op;
        if (op == "init") {
            std::string appKey, home, navi;
            in >> appKey >> home >> navi;
            SetNaviAddress(navi);
            std::filesystem::create_directories(home + "/Documents");
            std::filesystem::create_directories(home + "/Caches");
            client.Init(appKey.c_str(), "com.pemo.peer", "peer-device", (home + "/Caches").c_str(),
                        (home + "/Documents").c_str());
            Say("ready");
        } else if (op == "type") {
            std::string name;
            int flag = 0;
            in >> name >> flag;
            client.RegisterMessageType(name, flag);
        } else if (op == "connect") {
            std::string token;
            in >> token;
            client.Connect(token.c_str(), &connected);
        } else if (op == "send") {
            std::string target;
            int type = 1, kind = 3;
            in >> target >> type >> kind;
            std::string content;
            std::getline(in >> std::ws, content);
            bool created = false;
            int64_t id = store.IsOpen() ? store.InsertMessage(target, type, "QV:TxtMsg", nullptr,
                                                              content, nullptr, nullptr, 0, 1, 10,
                                                              0, 0, client.clockOffset(), &created)
                                        : 0;
            if (created) client.AddRelation(target, type);
            client.SendMessage(target.c_str(), type, kind, "QV:TxtMsg", content.c_str(), nullptr,
                               nullptr, id, new Acked(id));
        } else if (op == "disconnect") {
            client.Disconnect(2);
            Say("disconnected");
        } else if (op == "count") {
            Say("count " + std::to_string(receiver.count.load()));
        } else if (op == "quiet") {
            receiver.quiet = true;
        } else if (op == "await") {
            int64_t n = 0;
            in >> n;
            receiver.Await(n);
        } else if (op == "quit") {
            break;
        }
    }
    client.Disconnect(2);
    return 0;
}
