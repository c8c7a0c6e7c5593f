// A message body from a peer decoded as each content type of the library
// (chat, notification, command, public-service and location-sharing
// contents): the first byte chooses the type, the rest is the body. What
// was decoded is encoded again, as forwarding or storing it would.
#include <string>
#include <vector>

#include "messaging/lib/content/qv_message_content.h"
#include "tests/support/fuzz_target.h"

// Has to run before the lookups by class name below, which is why the list is built behind this
// call.
void qvRegisterBuiltInContentClasses();

namespace {

// Builds the list once, on the first input, and reuses it afterwards, so that registration is not
// repeated for each input.
const std::vector<const QVMessageContentClass*>& Classes() {
    static const std::vector<const QVMessageContentClass*> classes = [] {
        qvRegisterBuiltInContentClasses();
        std::vector<const QVMessageContentClass*> out;
        // The order matters: the first byte picks by position. With all 27 names found, bytes 5
        // and 32 both choose QVTextMessage, since 32 % 27 is 5. Adding or moving a name changes
        // which type a stored input reaches.
        for (const char* name : {"QVMessageContent",
                                 "QVStatusMessage",
                                 "QVIsTypingStatusMessage",
                                 "QVHasReadNotificationMessage",
                                 "QVHasReceivedNotificationMessage",
                                 "QVTextMessage",
                                 "QVImageMessage",
                                 "QVVoiceMessage",
                                 "QVLocationMessage",
                                 "QVRichContentMessage",
                                 "QVHandShakeMessage",
                                 "QVSuspendMessage",
                                 "QVUnknownMessage",
                                 "QVInformationNotificationMessage",
                                 "QVContactNotificationMessage",
                                 "QVProfileNotificationMessage",
                                 "QVCommandNotificationMessage",
                                 "QVDiscussionNotificationMessage",
                                 "QVGroupNotificationMessage",
                                 "QVPublicServiceRichContentMessage",
                                 "QVPublicServiceMultiRichContentMessage",
                                 "QVPublicServiceCommandMessage",
                                 "QVRealTimeLocationStartMessage",
                                 "QVRealTimeLocationJoinMessage",
                                 "QVRealTimeLocationQuitMessage",
                                 "QVRealTimeLocationEndMessage",
                                 "QVRealTimeLocationStatusMessage"}) {
            // A name that is not found is skipped, which moves the later ones down and shrinks the
            // divisor.
            if (const QVMessageContentClass* cls = QVMessageContentClass::classNamed(name)) {
                out.push_back(cls);
            }
        }
        return out;
    }();
    return classes;
}

}  // namespace

PEMO_FUZZ_TARGET(MessageContents, "tests/messaging/lib/fuzz/message_content") {
    const auto& classes = Classes();
    // An empty input has no first byte to read, and an empty list would make the remainder below
    // divide by zero.
    if (size < 1 || classes.empty()) return 0;
    const QVMessageContentClass* cls = classes[data[0] % classes.size()];
    QVMessageContentPtr content = cls->create();
    if (!content) return 0;
    // An input of one byte gives an empty body, which is still decoded.
    content->decodeWithData(pf::Bytes(data + 1, data + size));
    // Storing the sizes in a volatile keeps the results in use. Either call may give nothing,
    // which counts as size 0.
    volatile size_t seen = content->encode().value_or(pf::Bytes()).size();
    seen = seen + content->conversationDigest().value_or("").size();
    return 0;
}
