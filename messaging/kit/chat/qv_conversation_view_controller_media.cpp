// The chat screen's media sources (album, camera, location picker, the
// record button) and the screens a tapped image or location row opens.
#include "messaging/kit/chat/qv_conversation_view_controller.h"

#include "messaging/lib/content/qv_chat_messages.h"

void QVConversationViewController::openSystemAlbum() {}

void QVConversationViewController::openSystemCamera() {}

void QVConversationViewController::openLocationPicker() {}

void QVConversationViewController::presentImagePreviewController(
    const std::shared_ptr<QVMessageModel>& /*model*/) {}

void QVConversationViewController::presentLocationViewController(
    const std::shared_ptr<QVLocationMessage>& /*content*/) {}

void QVConversationViewController::didTouchRecordButon(pf::Button& /*button*/,
                                                       unsigned /*event*/) {}
