// A contacts file as the address book reads it: never more people, nor
// longer names and numbers, than a phone's book holds, no NUL in them, and
// a log line of bounded length however many entries are skipped.
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/device/address_book.h"
#include "tests/support/fuzz_target.h"

PEMO_FUZZ_TARGET(ContactsFile, "tests/platform/device/fuzz/contacts_file") {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string whyNot;
    auto people = pf::AddressBook::parseContacts(bytes, whyNot);
    if (people.size() > pf::AddressBook::kMostPeople || whyNot.size() > 4096) std::abort();
    auto bad = [](const std::string& field) {
        return field.size() > pf::AddressBook::kMostFieldBytes ||
               field.find('\0') != std::string::npos;
    };
    for (const auto& p : people) {
        if (bad(p.firstName) || bad(p.lastName)) std::abort();
        for (const auto& phone : p.phones)
            if (bad(phone)) std::abort();
    }
    return 0;
}
