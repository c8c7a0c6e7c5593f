/*
 * Supplies a user's display name and archives the user under fixed keys.
 */
#include "messaging/lib/qv_user_info.h"

std::string QVUserInfo::name() const {
    if (name_) return *name_;
    // As the platform formats a missing text.
    return "user<" + userId.value_or("(null)") + ">";
}

void QVUserInfo::encodeWithCoder(pf::Coder& coder) const {
    coder.encodeString("userId", userId);
    coder.encodeString("name", name());
    coder.encodeString("portraitUri", portraitUri);
}

bool QVUserInfo::initWithCoder(const pf::Decoder& decoder) {
    userId = decoder.decodeString("userId");
    // An unnamed user with id "7" comes back from the archive with "user<7>" as its stored name.
    name_ = decoder.decodeString("name");
    portraitUri = decoder.decodeString("portraitUri");
    return true;
}
