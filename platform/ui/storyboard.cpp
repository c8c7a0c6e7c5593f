/*
 * Keeps named registries of scene factories and segues, and runs the segues between view
 * controllers. Modules fill a registry first; performSegue() then looks the segue up, asks the
 * source for leave, builds the destination, lets the source prepare it, and pushes or presents it.
 * Registrations sit in maps, so registering an identifier again replaces the earlier entry.
 */
#include "platform/ui/storyboard.h"

#include "platform/foundation/log.h"
#include "platform/ui/navigation_controller.h"

namespace pf {

namespace {
// A function-local static is built on first use, so boards can be asked for even while other
// static objects are still being initialized.
std::map<std::string, std::unique_ptr<Storyboard>>& boards() {
    static std::map<std::string, std::unique_ptr<Storyboard>> m;
    return m;
}
}  // namespace

Storyboard& Storyboard::named(const std::string& name) {
    auto& m = boards();
    auto it = m.find(name);
    if (it == m.end())
        it = m.emplace(name, std::unique_ptr<Storyboard>(new Storyboard(name))).first;
    return *it->second;
}

// Empties the boards but leaves them in the map, so references already obtained from named() stay
// valid.
void Storyboard::resetAll() {
    for (auto& [name, board] : boards()) board->clear();
}

void Storyboard::clear() {
    scenes_.clear();
    segues_.clear();
    initial_.clear();
}

void Storyboard::registerScene(const std::string& identifier, SceneFactory factory) {
    scenes_[identifier] = std::move(factory);
}

bool Storyboard::hasScene(const std::string& identifier) const {
    return scenes_.count(identifier) > 0;
}

ViewControllerPtr Storyboard::instantiateViewController(const std::string& identifier) {
    auto it = scenes_.find(identifier);
    // An empty factory is treated like an unknown scene, because calling an empty std::function
    // throws.
    if (it == scenes_.end() || !it->second) {
        log("Storyboard \"%s\" has no scene \"%s\"", name_.c_str(), identifier.c_str());
        return nullptr;
    }
    ViewControllerPtr vc = it->second();
    if (vc) {
        vc->storyboard_ = this;
        vc->sceneId_ = identifier;
    }
    return vc;
}

ViewControllerPtr Storyboard::instantiateInitialViewController() {
    if (initial_.empty()) return nullptr;
    return instantiateViewController(initial_);
}

void Storyboard::registerSegue(const std::string& identifier, const std::string& destinationScene,
                               SegueKind kind, const std::string& sourceScene) {
    segues_[sourceScene][identifier] = Segue{destinationScene, nullptr, kind};
}

void Storyboard::registerSegue(const std::string& identifier, SceneFactory destination,
                               SegueKind kind, const std::string& sourceScene) {
    segues_[sourceScene][identifier] = Segue{"", std::move(destination), kind};
}

// The source scene's own table is tried before the shared one. The returned pointer aims into
// segues_ and must not be kept across a registration or clear().
const Storyboard::Segue* Storyboard::findSegue(const std::string& identifier,
                                               const std::string& sourceScene) const {
    for (const std::string& key : {sourceScene, std::string()}) {
        auto s = segues_.find(key);
        if (s == segues_.end()) continue;
        auto it = s->second.find(identifier);
        if (it != s->second.end()) return &it->second;
    }
    return nullptr;
}

bool Storyboard::hasSegue(const std::string& identifier, const std::string& sourceScene) const {
    return findSegue(identifier, sourceScene) != nullptr;
}

bool Storyboard::performSegue(ViewController& source, const std::string& identifier,
                              std::any sender) {
    const Segue* segue = findSegue(identifier, source.storyboardIdentifier());
    if (!segue) {
        log("Storyboard \"%s\" has no segue \"%s\" from %s", name_.c_str(), identifier.c_str(),
            source.className().c_str());
        return false;
    }
    if (!source.shouldPerformSegue(identifier, sender)) return false;
    Segue s = *segue;  // registrations may change while the segue runs
    ViewControllerPtr dest;
    // A destination from the segue's own factory gets its storyboard here but no scene identifier;
    // registered scenes get both in instantiateViewController().
    if (s.factory) {
        dest = s.factory();
        if (dest) dest->storyboard_ = this;
    } else {
        dest = instantiateViewController(s.destinationScene);
    }
    if (!dest) return false;
    // Keeps a shared source alive through the callbacks below; lock() yields null, without
    // throwing, when no shared_ptr owns it.
    auto hold = source.weak_from_this().lock();
    StoryboardSegue seg(identifier, source, dest);
    source.prepareForSegue(seg, sender);
    // A source that is itself a navigation controller pushes onto its own stack.
    NavigationController* nav = dynamic_cast<NavigationController*>(&source);
    if (!nav) nav = source.navigationController();
    if (s.kind == SegueKind::Push && nav) {
        nav->pushViewController(dest, true);
    } else {
        source.presentViewController(dest, true);
    }
    return true;
}

}  // namespace pf
