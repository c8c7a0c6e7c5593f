#pragma once
// What the phone shows for an address the application hands to the system
// (Application::openURL): a telephone address ("tel:", "telprompt:") gets
// the call prompt over the application, the number with "取消" and "呼叫",
// and "呼叫" has the phone call it; a mail address ("mailto:") gets the mail
// sheet naming it, which "取消" closes. Main thread.
#include <string>
#include <vector>

namespace pf {

class View;

// The calls the phone placed, as the person confirmed them. Nothing rings
// here: the screen's page says beside the phone which number it called.
// Any thread.
class PhoneCalls {
  public:
    static void dial(const std::string& number);
    // Oldest first.
    static std::vector<std::string> dialled();
    static void reset();
};

// The mail sheet on the screen, if one shows.
class MailSheet {
  public:
    static View* shown();
};

// From now on the addresses the application opens get the phone's answer
// above (they are still recorded by Application).
void openURLsAsThePhoneDoes();

}  // namespace pf
