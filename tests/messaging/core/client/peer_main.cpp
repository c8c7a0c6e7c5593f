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
//   quit
// Every received message -> "recv <left> <id> <from> <sent time> <content>".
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
        ++count;
        Say("recv " + std::to_string(left) + " " + std::to_string(m.messageId) + " " +
            std::string(m.senderUserId.View()) + " " + std::to_string(m.sentTime) + " " +
            std::string(m.content.View()));
    }
    std::atomic<int> count{0};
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
        } else if (op == "quit") {
            break;
        }
    }
    client.Disconnect(2);
    return 0;
}
