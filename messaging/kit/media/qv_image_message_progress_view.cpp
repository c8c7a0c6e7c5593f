/*
 * Draws a dimmed overlay with a spinner above a percentage and keeps the pair centred whenever its
 * frame is set. The owner drives it by calls; reaching 100 does not stop the spinner by itself.
 */
#include "messaging/kit/media/qv_image_message_progress_view.h"

#include <string>

QVImageMessageProgressView::QVImageMessageProgressView(pf::Rect frame) : pf::View(frame) {
    setBackgroundColor(pf::Color::black());
    setAlpha(static_cast<float>(0.7));
    label_ = std::make_shared<pf::Label>(pf::Rect(0, 0, 50, 30));
    label_->setTextAlignment(pf::TextAlignment::Center);
    label_->setBackgroundColor(pf::Color::clear());
    label_->setTextColor(pf::Color::white());
    label_->setText("0%");
    addSubview(label_);
    indicatorView_ = std::make_shared<pf::ActivityIndicatorView>(pf::ActivityIndicatorStyle::White);
    indicatorView_->setFrame(pf::Rect(0, 0, 30, 30));
    addSubview(indicatorView_);
    centre();
}

void QVImageMessageProgressView::setFrame(pf::Rect frame) {
    pf::View::setFrame(frame);
    // centre() uses the child views, so it is skipped while there are none.
    if (label_) centre();
}

void QVImageMessageProgressView::centre() {
    double w = frame().width(), h = frame().height();
    // In a 100 x 100 frame the label's centre is at (50, 63) and the spinner's at (50, 37).
    label_->setCenter({w / 2, h / 2 + 13});
    indicatorView_->setCenter({w / 2, h / 2 - 13});
}

void QVImageMessageProgressView::updateProgress(int64_t percent) {
    label_->setText(std::to_string(percent) + "%");
}

void QVImageMessageProgressView::startAnimating() {
    if (!indicatorView_->isAnimating()) indicatorView_->startAnimating();
}

void QVImageMessageProgressView::stopAnimating() {
    if (indicatorView_->isAnimating()) indicatorView_->stopAnimating();
}
