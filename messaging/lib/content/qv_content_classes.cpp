// Makes every content type of the library known by its class name, so that
// an archive naming one can be read back before anybody registered it.
#include "messaging/lib/content/qv_chat_messages.h"
#include "messaging/lib/content/qv_message_content.h"
#include "messaging/lib/content/qv_notification_messages.h"
#include "messaging/lib/content/qv_public_service_messages.h"
#include "messaging/lib/content/qv_real_time_location_messages.h"

// The calls are made for their effect: asking for a contentClass is what makes the name known, and
// the returned references are dropped. Nothing here runs by itself, so this function has to be
// called before an archive naming one of these classes is read. A new content type needs its own
// line, or its name stays unknown until other code asks for its class. The list also holds types
// without an archive form of their own, such as QVRichContentMessage and QVHandShakeMessage.
void qvRegisterBuiltInContentClasses() {
    QVMessageContent::contentClass();
    QVStatusMessage::contentClass();
    QVIsTypingStatusMessage::contentClass();
    QVHasReadNotificationMessage::contentClass();
    QVHasReceivedNotificationMessage::contentClass();
    QVTextMessage::contentClass();
    QVImageMessage::contentClass();
    QVVoiceMessage::contentClass();
    QVLocationMessage::contentClass();
    QVRichContentMessage::contentClass();
    QVHandShakeMessage::contentClass();
    QVSuspendMessage::contentClass();
    QVUnknownMessage::contentClass();
    QVInformationNotificationMessage::contentClass();
    QVContactNotificationMessage::contentClass();
    QVProfileNotificationMessage::contentClass();
    QVCommandNotificationMessage::contentClass();
    QVDiscussionNotificationMessage::contentClass();
    QVGroupNotificationMessage::contentClass();
    QVPublicServiceRichContentMessage::contentClass();
    QVPublicServiceMultiRichContentMessage::contentClass();
    QVPublicServiceCommandMessage::contentClass();
    QVRealTimeLocationStartMessage::contentClass();
    QVRealTimeLocationJoinMessage::contentClass();
    QVRealTimeLocationQuitMessage::contentClass();
    QVRealTimeLocationEndMessage::contentClass();
    QVRealTimeLocationStatusMessage::contentClass();
}
