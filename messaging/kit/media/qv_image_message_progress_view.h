#pragma once
// The overlay over a picture while it travels: the image cell shows it
// during an upload, the full-size preview during the download.
#include <cstdint>
#include <memory>

#include "platform/ui/indicators.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"

// The upload (or download) overlay: black at 0.7, a white spinner above
// the percentage, both centred.
class QVImageMessageProgressView : public pf::View {
  public:
    explicit QVImageMessageProgressView(pf::Rect frame);
    void setFrame(pf::Rect frame) override;
    void updateProgress(int64_t percent);
    void startAnimating();
    void stopAnimating();

    pf::Label& label() { return *label_; }
    pf::ActivityIndicatorView& indicatorView() { return *indicatorView_; }

  private:
    void centre();

    std::shared_ptr<pf::Label> label_;
    std::shared_ptr<pf::ActivityIndicatorView> indicatorView_;
};
