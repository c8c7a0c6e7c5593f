#pragma once
// The chat input bar's text view. While `disableActionMenu` is on it offers
// no edit action, so that the chat screen's own message menu shows alone; a
// touch on the text view turns it off again.
#include <string>

#include "platform/ui/text_input.h"

class QVTextView : public pf::TextView {
  public:
    using pf::TextView::TextView;

    bool disableActionMenu = false;

    // Whether the edit menu may offer `action` ("cut", "copy", "paste",
    // "select", "selectAll"). With the flag off the shared menu first loses
    // any items someone else put there.
    bool canPerformAction(const std::string& action) const;

    // A touch that lands on the text view gives it the focus through here.
    bool becomeFirstResponder() override;
};
