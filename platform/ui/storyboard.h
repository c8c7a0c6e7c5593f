#pragma once
// Storyboards: named registries of scenes (identifier -> factory) and the
// segues between them. The modules that own the scenes register them.
//
//   auto& main = pf::Storyboard::named("Main");
//   main.registerScene("petIdentifier", [] { return std::make_shared<LDPetViewController>(); });
//   main.registerSegue("navToQRCode", "qrCodeScene");
//   ...
//   vc->performSegue("navToQRCode");
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/ui/view_controller.h"

namespace pf {

enum class SegueKind {
    Push,   // onto the source's navigation controller (modal when it has none)
    Modal,  // presented by the source
};

class StoryboardSegue {
  public:
    StoryboardSegue(std::string identifier, ViewController& source, ViewControllerPtr destination)
        : identifier_(std::move(identifier)),
          source_(source),
          destination_(std::move(destination)) {}
    const std::string& identifier() const { return identifier_; }
    ViewController& source() const { return source_; }
    const ViewControllerPtr& destination() const { return destination_; }

  private:
    std::string identifier_;
    ViewController& source_;
    ViewControllerPtr destination_;
};

class Storyboard {
  public:
    using SceneFactory = std::function<ViewControllerPtr()>;

    // The storyboard of that name, made empty on first use.
    static Storyboard& named(const std::string& name);
    // Empties every storyboard (tests).
    static void resetAll();

    const std::string& name() const { return name_; }

    void registerScene(const std::string& identifier, SceneFactory factory);
    bool hasScene(const std::string& identifier) const;
    // A new controller of that scene, knowing its storyboard and identifier;
    // none (logged) for an unknown identifier.
    ViewControllerPtr instantiateViewController(const std::string& identifier);
    void setInitialScene(const std::string& identifier) { initial_ = identifier; }
    ViewControllerPtr instantiateInitialViewController();

    // A segue to a registered scene, or to a factory of its own. With a
    // source scene, it belongs to that scene only; otherwise to every scene
    // of the storyboard (a segue of the source scene wins).
    void registerSegue(const std::string& identifier, const std::string& destinationScene,
                       SegueKind kind = SegueKind::Push, const std::string& sourceScene = "");
    void registerSegue(const std::string& identifier, SceneFactory destination,
                       SegueKind kind = SegueKind::Push, const std::string& sourceScene = "");
    bool hasSegue(const std::string& identifier, const std::string& sourceScene = "") const;

    // Makes the destination, lets the source prepare it (prepareForSegue
    // with the sender), then pushes or presents it. False (logged) for an
    // unknown segue, a refusal by shouldPerformSegue or a missing scene.
    bool performSegue(ViewController& source, const std::string& identifier, std::any sender);

    void clear();

  private:
    explicit Storyboard(std::string name) : name_(std::move(name)) {}
    struct Segue {
        std::string destinationScene;
        SceneFactory factory;
        SegueKind kind = SegueKind::Push;
    };
    const Segue* findSegue(const std::string& identifier, const std::string& sourceScene) const;

    std::string name_;
    std::string initial_;
    std::map<std::string, SceneFactory> scenes_;
    // Keyed by source scene ("" for any), then identifier.
    std::map<std::string, std::map<std::string, Segue>> segues_;
};

}  // namespace pf
