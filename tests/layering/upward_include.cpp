// Built only by the layering test: the foundation, lowest of the modules,
// names a header of the screen layer above it, which its include path must
// not reach.
#include "platform/ui/view.h"

int upwardIncludeProbe() {
    return 0;
}
