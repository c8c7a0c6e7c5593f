#pragma once
// The registry that turns an object name back into a content class, and a
// received body into a content. One shared instance; registrations happen
// while the library and the kit start, reads come from any thread.
#include <map>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <string>

#include "messaging/lib/content/qv_message_content.h"

// Raised on a forbidden use of a class; `name` and `reason` are as the
// platform's exceptions carry them.
class QVException : public std::logic_error {
  public:
    QVException(std::string name, const std::string& reason)
        : std::logic_error(reason), name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    std::string reason() const { return what(); }

  private:
    std::string name_;
};

class QVMessageMapper {
  public:
    static QVMessageMapper& sharedMapper();

    // Refused: only sharedMapper gives an instance. Raises QVException
    // "Illegal designated initialization method".
    QVMessageMapper();
    QVMessageMapper(const QVMessageMapper&) = delete;
    QVMessageMapper& operator=(const QVMessageMapper&) = delete;

    // True when the name was free and is now bound to the class; false when
    // it is bound already (the first binding stays) or is none.
    bool registerMessageType(const QVMessageContentClass& cls,
                             const std::optional<std::string>& identifier);
    // The first object name bound to a class of the same name; none when none is.
    std::optional<std::string> messageTypeIdentifierForClass(
        const QVMessageContentClass& cls) const;
    const QVMessageContentClass* messageClassWithTypeIdenfifier(
        const std::optional<std::string>& identifier) const;
    // A new content of the class bound to the name, decoded from the data; none
    // for a name nobody bound.
    QVMessageContentPtr messageContentWithTypeIdentifier(
        const std::optional<std::string>& identifier, const std::optional<pf::Bytes>& data) const;
    // A new content of the class, decoded from the data (also when that is
    // none); none for no class. Data that nests deeper than JSON is read
    // (pf::kMaxNestingDepth) gives a QVUnknownMessage keeping it instead.
    QVMessageContentPtr messageContentWithClass(const QVMessageContentClass* cls,
                                                const std::optional<pf::Bytes>& data) const;

    // A copy of the bindings, object name to class.
    std::map<std::string, const QVMessageContentClass*> messageTypeIdentifierMapping() const;

  private:
    explicit QVMessageMapper(std::nullptr_t);  // initWithNil

    mutable std::shared_mutex mu_;
    std::map<std::string, const QVMessageContentClass*> mapping_;
};
