#pragma once
// What the chat screen's media sending names in its declaration: the
// platform's image picker and coordinates, and the media screens it only
// refers to.
#include "platform/device/location.h"
#include "platform/ui/widgets/image_picker_controller.h"

class QVAlbumListViewController;
class QVLocationPickerViewController;
class QVVoiceCaptureControl;
// Answers the media screens and the overlay on the chat screen's behalf
// (qv_conversation_view_controller_media.cpp).
class QVConversationMediaDelegates;
