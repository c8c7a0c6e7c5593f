// A second user of the messaging library in a process of its own (the engine
// is one per process), driven line by line on standard input; it reports on
// standard output.
//
//   init <home> <navigation url> <app key>   -> "ready"
//   connect <token>                          -> "connected <user id>", "error <code>"
//                                               or "token_incorrect"
//   send <target> <text...>                  -> "sent <message id>" or "send_error <code> <id>"
//   deep <target> <depth>                    -> as send, a text whose "user" member nests
//                                               <depth> objects inside each other
//   post <target> <text>                     -> "posted <text>" or "post_error <code> <text>"
//   stored <target> <count>                  -> "stored <id> <text>" per stored text of the
//                                               conversation, oldest first, then "stored_end"
//   rows <target> <count>                    -> "row <id> <sent status> <text>" per stored text
//                                               (an image's: its address), oldest first, then
//                                               "rows_end"
//   insert <target> <status> <text...>       -> "inserted <message id>": the text stored with
//                                               that send status, not sent
//   status <message id> <sent status>        -> "status_set <1 or 0>": the row's send status set
//   voice <target> <seconds> <wav file>      -> as send, with the file's audio as a voice message
//   image <target> <picture file>            -> "sending_image" once the file is read, right
//                                               before the send call, then as send: the picture
//                                               uploaded as an image message
//   preview <n>                              -> "preview <width>x<height>" of the full picture of
//                                               the n-th image message received (from 0), as
//                                               downloaded, or "preview_error <code>"
//   room <room id>                           -> joins the chat room: "room_joined" or
//                                               "room_error <code>"
//   roomsay <room id> <text...>              -> as send, to the chat room
//   discussion <id>                          -> "discussion <name> <member,...>" or
//                                               "discussion_error <code>"
//   loc <type> <target>                      -> the location-sharing session of the
//                                               conversation, observed: "loc_ready" or
//                                               "loc_error <code>"
//   loc_at <latitude> <longitude>            -> the device's position (authorised)
//   loc_start | loc_join | loc_quit          -> the session's operation
//   logout                                   -> "signed_out"
//   quit                                     -> "bye", then the process ends
// Every connection status the client tells -> "status <n>".
// Every received message -> "recv <left> <sender> <object name> <text>"; the
// text of a voice message is "<seconds>s <bytes of its audio>". What the
// location-sharing observer hears -> "loc_status <n>", "loc_joined <user>",
// "loc_quitted <user>", "loc_location <user> <latitude> <longitude>".
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "messaging/core/net/navigation.h"
#include "messaging/lib/content/qv_chat_messages.h"
#include "messaging/lib/location/qv_location_manager.h"
#include "messaging/lib/location/qv_real_time_location.h"
#include "messaging/lib/location/qv_real_time_location_service.h"
#include "messaging/lib/qv_group.h"
#include "messaging/lib/qv_im_client.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"

namespace {

std::mutex gOut;
// The image messages received, in order.
std::mutex gImagesMu;
std::vector<QVMessagePtr> gImages;

void say(const std::string& line) {
    std::lock_guard hold(gOut);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class Printer : public QVIMClientReceiveMessageDelegate {
  public:
    void onReceived(const QVMessagePtr& message, int32_t left, const std::any&) override {
        auto text = std::dynamic_pointer_cast<QVTextMessage>(message->content);
        auto voice = std::dynamic_pointer_cast<QVVoiceMessage>(message->content);
        if (std::dynamic_pointer_cast<QVImageMessage>(message->content)) {
            std::lock_guard hold(gImagesMu);
            gImages.push_back(message);
        }
        std::string body =
            text    ? text->content.value_or("")
            : voice ? std::to_string(voice->duration) + "s " +
                          std::to_string(voice->wavAudioData ? voice->wavAudioData->size() : 0)
                    : std::string();
        say("recv " + std::to_string(left) + " " + message->senderUserId.value_or("-") + " " +
            message->objectName.value_or("-") + " " + body);
    }
};

class LocationPrinter : public QVRealTimeLocationObserver {
  public:
    void onRealTimeLocationStatusChange(QVRealTimeLocationStatus status) override {
        say("loc_status " + std::to_string(status));
    }
    void onReceiveLocation(const QVLocation& location, const std::string& userId) override {
        std::ostringstream text;
        text << "loc_location " << userId << " " << location.coordinate.latitude << " "
             << location.coordinate.longitude;
        say(text.str());
    }
    void onParticipantsJoin(const std::string& userId) override { say("loc_joined " + userId); }
    void onParticipantsQuit(const std::string& userId) override { say("loc_quitted " + userId); }
};

std::shared_ptr<QVRealTimeLocationProxy> gLocation;

class StatusPrinter : public QVConnectionStatusChangeDelegate {
  public:
    void onConnectionStatusChanged(int32_t status) override {
        say("status " + std::to_string(status));
    }
};

// A text as a careless or hostile peer writes it: its sender nests deep.
class DeepUserText : public QVTextMessage {
  public:
    explicit DeepUserText(int depth) : depth_(depth) {}
    std::optional<pf::Bytes> encode() const override {
        std::string text = R"({"content":"deep","user":)";
        for (int i = 0; i < depth_; ++i) text += R"({"a":)";
        text += "1";
        text.append(static_cast<size_t>(depth_) + 1, '}');
        return pf::toBytes(text);
    }

  private:
    int depth_;
};

void handle(const std::string& line) {
    std::istringstream in(line);
    std::string op;
    in >> op;
    QVIMClient& client = QVIMClient::sharedQVIMClient();
    if (op == "init") {
        std::string home, navi, appKey;
        in >> home >> navi >> appKey;
        ::setenv("PEMO_HOME", home.c_str(), 1);
        pf::resetPaths();
        pf::UserDefaults::resetStandard();
        SetNaviAddress(navi);
        client.init(appKey);
        client.setReceiveMessageDelegate(std::make_shared<Printer>(), {});
        static auto statusPrinter = std::make_shared<StatusPrinter>();
        client.setQVConnectionStatusChangeDelegate(statusPrinter);
        say("ready");
    } else if (op == "connect") {
        std::string token;
        in >> token;
        client.connectWithToken(
            token, [](const std::string& user) { say("connected " + user); },
            [](int32_t code) { say("error " + std::to_string(code)); },
            [] { say("token_incorrect"); });
    } else if (op == "send") {
        std::string target, text;
        in >> target;
        std::getline(in >> std::ws, text);
        client.sendMessage(
            1, target, QVTextMessage::messageWithContent(text), std::nullopt,
            [](int64_t id) { say("sent " + std::to_string(id)); },
            [](int32_t code, int64_t id) {
                say("send_error " + std::to_string(code) + " " + std::to_string(id));
            });
    } else if (op == "deep") {
        std::string target;
        int depth = 0;
        in >> target >> depth;
        client.sendMessage(
            1, target, std::make_shared<DeepUserText>(depth), std::nullopt,
            [](int64_t id) { say("sent " + std::to_string(id)); },
            [](int32_t code, int64_t id) {
                say("send_error " + std::to_string(code) + " " + std::to_string(id));
            });
    } else if (op == "post") {
        // Like send, with the text in the answer, for callers that send many.
        std::string target, text;
        in >> target;
        std::getline(in >> std::ws, text);
        client.sendMessage(
            1, target, QVTextMessage::messageWithContent(text), std::nullopt,
            [text](int64_t) { say("posted " + text); },
            [text](int32_t code, int64_t) {
                say("post_error " + std::to_string(code) + " " + text);
            });
    } else if (op == "stored" || op == "rows") {
        // "stored": id and text of each of the newest rows, oldest first;
        // "rows": their send status too.
        const bool withStatus = op == "rows";
        std::string target;
        int32_t count = 0;
        in >> target >> count;
        auto messages = client.getLatestMessages(1, target, count);
        if (messages) {
            for (auto it = messages->rbegin(); it != messages->rend(); ++it) {
                auto text = std::dynamic_pointer_cast<QVTextMessage>((*it)->content);
                auto image = std::dynamic_pointer_cast<QVImageMessage>((*it)->content);
                say((withStatus ? "row " : "stored ") + std::to_string((*it)->messageId) + " " +
                    (withStatus ? std::to_string((*it)->sentStatus) + " " : std::string()) +
                    (text    ? text->content.value_or("")
                     : image ? image->imageUrl().value_or("")
                             : std::string()));
            }
        }
        say(op + "_end");
    } else if (op == "insert") {
        std::string target, text;
        uint32_t status = 0;
        in >> target >> status;
        std::getline(in >> std::ws, text);
        auto message = client.insertMessage(1, target, std::nullopt, status,
                                            QVTextMessage::messageWithContent(text));
        say("inserted " + std::to_string(message ? message->messageId : -1));
    } else if (op == "status") {
        int64_t id = 0;
        uint32_t status = 0;
        in >> id >> status;
        say(std::string("status_set ") + (client.setMessageSentStatus(id, status) ? "1" : "0"));
    } else if (op == "voice") {
        std::string target, path;
        int64_t seconds = 0;
        in >> target >> seconds;
        std::getline(in >> std::ws, path);
        std::ifstream file(path, std::ios::binary);
        pf::Bytes audio((std::istreambuf_iterator<char>(file)), {});
        client.sendMessage(
            1, target, QVVoiceMessage::messageWithAudio(audio, seconds), std::nullopt,
            [](int64_t id) { say("sent " + std::to_string(id)); },
            [](int32_t code, int64_t id) {
                say("send_error " + std::to_string(code) + " " + std::to_string(id));
            });
    } else if (op == "image") {
        std::string target, path;
        in >> target;
        std::getline(in >> std::ws, path);
        auto picture = QVImageMessage::messageWithImage(pf::Image::fromFile(path));
        say("sending_image");
        client.sendImageMessage(
            1, target, picture, std::nullopt, nullptr,
            [](int64_t id) { say("sent " + std::to_string(id)); },
            [](int32_t code, int64_t id) {
                say("send_error " + std::to_string(code) + " " + std::to_string(id));
            });
    } else if (op == "preview") {
        size_t n = 0;
        in >> n;
        QVMessagePtr message;
        {
            std::lock_guard hold(gImagesMu);
            if (n < gImages.size()) message = gImages[n];
        }
        auto image =
            message ? std::dynamic_pointer_cast<QVImageMessage>(message->content) : nullptr;
        if (!image) {
            say("preview_error -1");
            return;
        }
        client.downloadMediaFile(
            message->conversationType, message->targetId.value_or(""), 1, image->imageUrl(),
            nullptr,
            [](const std::string& path) {
                auto picture = pf::Image::fromFile(path);
                if (!picture) {
                    say("preview_error 0");
                    return;
                }
                say("preview " + std::to_string(static_cast<int>(picture->size().width)) + "x" +
                    std::to_string(static_cast<int>(picture->size().height)));
            },
            [](int32_t code) { say("preview_error " + std::to_string(code)); });
    } else if (op == "room") {
        std::string room;
        in >> room;
        client.joinChatRoom(
            room, 10, [] { say("room_joined"); },
            [](int32_t code) { say("room_error " + std::to_string(code)); });
    } else if (op == "roomsay") {
        std::string room, text;
        in >> room;
        std::getline(in >> std::ws, text);
        client.sendMessage(
            4, room, QVTextMessage::messageWithContent(text), std::nullopt,
            [](int64_t id) { say("sent " + std::to_string(id)); },
            [](int32_t code, int64_t id) {
                say("send_error " + std::to_string(code) + " " + std::to_string(id));
            });
    } else if (op == "discussion") {
        std::string id;
        in >> id;
        client.getDiscussion(
            id,
            [](const std::shared_ptr<QVDiscussion>& d) {
                std::string members;
                for (const auto& m : d->memberIdList) members += (members.empty() ? "" : ",") + m;
                say("discussion " + d->discussionName.value_or("-") + " " + members);
            },
            [](int32_t code) { say("discussion_error " + std::to_string(code)); });
    } else if (op == "loc") {
        uint64_t type = 0;
        std::string target;
        in >> type >> target;
        QVRealTimeLocationManager::sharedManager().getRealTimeLocationProxy(
            type, target,
            [](std::shared_ptr<QVRealTimeLocationProxy> proxy) {
                proxy->addRealTimeLocationObserver(std::make_shared<LocationPrinter>());
                pf::mainQueue().async([proxy] {
                    gLocation = proxy;
                    say("loc_ready");
                });
            },
            [](int code) { say("loc_error " + std::to_string(code)); });
    } else if (op == "loc_at") {
        double latitude = 0, longitude = 0;
        in >> latitude >> longitude;
        auto device = QVScriptedLocationDevice::shared();
        device->setAuthorizationStatus(QVLocationAuthorizationStatus::AuthorizedWhenInUse);
        device->setLocation(QVLocationCoordinate{latitude, longitude});
    } else if (op == "loc_start" || op == "loc_join" || op == "loc_quit") {
        if (!gLocation) return;
        if (op == "loc_start") gLocation->startRealTimeLocation();
        if (op == "loc_join") gLocation->joinRealTimeLocation();
        if (op == "loc_quit") gLocation->quitRealTimeLocation();
    } else if (op == "logout") {
        client.logout();
        say("signed_out");
    } else if (op == "quit") {
        say("bye");
        // The engine's threads run to the end of the process.
        ::_exit(0);
    }
}

}  // namespace

int main() {
    pf::bindMainThread();
    std::thread([] {
        std::string line;
        while (std::getline(std::cin, line)) {
            pf::mainQueue().async([line] { handle(line); });
        }
        // The test went away: end with it.
        pf::mainQueue().async([] { ::_exit(0); });
    }).detach();
    pf::runMainLoop();
    return 0;
}
