#pragma once
// Constraints written as one line of ASCII art per axis, the short way the
// chat's input bar and the plug-in board's items place their controls:
//
//   "H:|-10-[switch(30)]-10-[record]-10-[emoji(30)]-10-|"
//   "V:|[image(50)]-5-[label]|"
//
// The subset read here: an axis prefix "H:" or "V:" (none means H), "|" for
// the superview's edge at either end, "-N-" for a gap of N points, views as
// "[name]" with an optional size "(N)", "(==N)", "(>=N)" or "(<=N)", and
// neighbours without a gap ("[a][b]"). Every constraint names the bound
// view first, so each is kept by that view (View::addConstraints).
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/layout.h"
#include "platform/ui/view.h"

namespace pf {

using ViewBindings = std::map<std::string, ViewPtr>;

// A format outside the subset, a name without a view, or "|" for views
// without a superview: thrown with the format and the reason.
class VisualFormatError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

std::vector<LayoutConstraint> constraintsWithVisualFormat(const std::string& format,
                                                          const ViewBindings& views);

// Installs each constraint on the view it names first; removes those same
// constraints again (the views must still be alive).
void installConstraints(const std::vector<LayoutConstraint>& constraints);
void removeConstraints(const std::vector<LayoutConstraint>& constraints);

}  // namespace pf
