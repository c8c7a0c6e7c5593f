// A contacts file as the address book reads it: never more people, nor
// longer names and numbers, than a phone's book holds.
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/device/address_book.h"
#include "tests/support/fuzz_target.h"

PEMO_FUZZ_TARGET(ContactsFile, "tests/platform/device/fuzz/contacts_file") {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string whyNot;
    auto people = pf::AddressBook::parseContacts(bytes, whyNot);
    if (people.size() > pf::AddressBook::kMostPeople) std::abort();
    for (const auto& p : people) {
        if (p.firstName.size() > pf::AddressBook::kMostFieldBytes ||
            p.lastName.size() > pf::AddressBook::kMostFieldBytes)
            std::abort();
        for (const auto& phone : p.phones)
            if (phone.size() > pf::AddressBook::kMostFieldBytes) std::abort();
    }
    return 0;
}
